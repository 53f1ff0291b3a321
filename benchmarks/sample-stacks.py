#!/usr/bin/env python3
"""Runs a benchmark and samples every thread's stack with gdb while it runs, then says where
the threads were: waiting for a lock (and whose), waiting on a condition or socket, or running.

    benchmarks/sample-stacks.py [--delay S] [--samples N] [--keep FILE] -- <command and arguments>

Each sample is "thread apply all bt" of the whole process; a thread counts once per sample.
A thread is "waiting for a lock" when its stack is inside a mutex's lock wait (not a condition
wait); the first frame outside the C library names the lock's user. Frames of the framework's
string pool are counted separately, since that lock is shared by the whole process.
"""

import argparse
import collections
import re
import subprocess
import sys
import time

LOCK_WAIT = re.compile(r"__lll_lock_wait|futex_lock_pi|__pthread_mutex_lock|pthread_mutex_lock|___pthread_mutex_lock")
CONDITION_WAIT = re.compile(r"pthread_cond_(timed|clock)?wait|pthread_cond_wait")
LIBRARY_FRAME = re.compile(r"(\./nptl/|\.\./sysdeps/|libc\.so|libstdc\+\+|__GI_|__futex|futex_|__lll_|pthread_|\?\? \(\))")
FUNCTION = re.compile(r"#\d+\s+(?:0x[0-9a-f]+ in )?(.+?) \(")


def split_threads(text):
    threads, current = [], None

    for line in text.splitlines():
        if line.startswith("Thread "):
            current = []
            threads.append(current)
        elif current is not None and line.startswith("#"):
            current.append(line)

    return threads


def first_own_frame(frames):
    for frame in frames:
        if not LIBRARY_FRAME.search(frame):
            match = FUNCTION.match(frame)
            name = match.group(1) if match else frame
            return re.sub(r"\(.*", "", name)[:110]

    return "(library only)"


def classify(frames):
    text = "\n".join(frames)
    in_pool = "StringPool" in text

    if LOCK_WAIT.search(text) and not CONDITION_WAIT.search(text):
        return "waiting for a lock in " + first_own_frame(frames), in_pool

    if CONDITION_WAIT.search(text):
        return "condition wait in " + first_own_frame(frames), in_pool

    if re.search(r"\b(poll|__poll|recv|__libc_recv|accept|select|epoll_wait|nanosleep|clock_nanosleep|sched_yield)\b", text):
        return "socket, sleep or yield in " + first_own_frame(frames), in_pool

    return "running in " + first_own_frame(frames), in_pool


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=1.5, help="seconds before the first sample")
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--interval", type=float, default=0.25)
    parser.add_argument("--keep", help="write every sample's raw stacks to this file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()

    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command

    if not command:
        parser.error("no command given")

    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    time.sleep(arguments.delay)

    states = collections.Counter()
    pool_threads = 0
    raw = []

    for _ in range(arguments.samples):
        if process.poll() is not None:
            break

        sample = subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=120).stdout
        raw.append(sample)

        for frames in split_threads(sample):
            state, in_pool = classify(frames)
            states[state] += 1
            pool_threads += 1 if in_pool else 0

        time.sleep(arguments.interval)

    output, _ = process.communicate()

    if arguments.keep:
        with open(arguments.keep, "w") as keep:
            keep.write("\n\n".join(raw))

    print(output.rstrip())
    print()
    print(f"{len(raw)} samples; thread states summed over all samples:")

    for state, count in states.most_common():
        print(f"{count:6d}  {state}")

    print(f"{pool_threads:6d}  threads with the framework's string pool on their stack")
    return process.returncode


if __name__ == "__main__":
    sys.exit(main())
