#!/usr/bin/env python3
"""What the Windows program costs under Wine while it sits idle with its window shown.

    tests/support/run-isolated.sh python3 benchmarks/windows-idle-cost.py <Corvanta.exe> [--seconds 60] [--settle 20]

Starts the program with a fresh Wine prefix on the isolated display (as the Windows program's
test does), waits for its window and lets it settle, then reads the processor time (user and
system, from /proc/<pid>/stat) of every process in this network namespace before and after
the measured span. Prints each kind of process as a share of one core over that span: the
program, wineserver, Wine's own helper processes and the X server.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "platform"))
import windows_program_test as windows  # noqa: E402  (the Wine prefix and window helpers)

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def processes_in_this_namespace():
    """{pid: (name, command line)} of the processes sharing this network namespace, this one left out."""
    own = os.readlink("/proc/self/ns/net")
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if os.readlink("/proc/%s/ns/net" % entry) != own:
                continue
            with open("/proc/%s/comm" % entry) as file:
                name = file.read().strip()
            with open("/proc/%s/cmdline" % entry, "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        found[int(entry)] = (name, command)
    return found


def processor_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as file:
            fields = file.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    # After the name: state is field 3, utime and stime are fields 14 and 15.
    return int(fields[11]) + int(fields[12])


def thread_samples(pid):
    """{thread id: (processor ticks, times it gave way)} of one process's threads."""
    samples = {}
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return samples
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, thread)) as file:
                fields = file.read().rsplit(")", 1)[1].split()
            with open("/proc/%d/task/%s/status" % (pid, thread)) as file:
                waits = next(int(line.split()[1]) for line in file if line.startswith("voluntary_ctxt_switches:"))
        except (OSError, StopIteration):
            continue
        samples[thread] = (int(fields[11]) + int(fields[12]), waits)
    return samples


def kind_of(name, command, program):
    if os.path.basename(program) in command:
        return "program"
    if name.startswith("wineserver"):
        return "wineserver"
    if name == "Xvfb":
        return "X server"
    if ".exe" in command or "wine" in command:
        return "Wine's other processes"
    return None


def measure(seconds, program, verbose):
    processes = processes_in_this_namespace()
    before = {pid: processor_ticks(pid) for pid in processes}
    programs = [pid for pid, (name, command) in processes.items() if kind_of(name, command, program) == "program"]
    threads_before = {pid: thread_samples(pid) for pid in programs}
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    if verbose:
        # A thread that wakes often and briefly costs little of its own but a call into
        # wineserver each time.
        # (Wine's starter for the program names it too, and has a thread or two that sleep.)
        for pid in programs:
            rows = []
            for thread, (ticks, waits) in thread_samples(pid).items():
                ticks_before, waits_before = threads_before[pid].get(thread, (0, 0))
                rows.append((100.0 * (ticks - ticks_before) / TICKS_PER_SECOND / elapsed, (waits - waits_before) / elapsed, thread))
            if not any(share > 0 for share, _, _ in rows):
                continue
            print("  the program's busiest threads (share of a core, wake-ups a second):")
            for share, wakes, thread in sorted(rows, reverse=True)[:5]:
                print("    thread %-8s %5.2f %%  %6.0f /s" % (thread, share, wakes))
    shares = {}
    for pid, (name, command) in processes_in_this_namespace().items():
        kind = kind_of(name, command, program)
        after = processor_ticks(pid)
        if kind is None or after is None:
            continue
        used = after - (before.get(pid) or 0)
        if verbose:
            print("  %6d %-16s %5.1f %%  %s" % (pid, name, 100.0 * used / TICKS_PER_SECOND / elapsed, command[:100]))
        shares[kind] = shares.get(kind, 0.0) + 100.0 * used / TICKS_PER_SECOND / elapsed
    return elapsed, shares


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=20, help="seconds between the window appearing and the measurement")
    parser.add_argument("--each", action="store_true", help="also print each process's share and the program's busiest threads")
    arguments = parser.parse_args()

    if not os.environ.get("CORVANTA_ISOLATED"):
        sys.exit("windows-idle-cost.py: run it through tests/support/run-isolated.sh")

    wine = windows.Wine(os.environ["HOME"])
    running = None
    try:
        wine.boot()
        running = wine.start(os.path.abspath(arguments.program))
        if not windows.wait_until(lambda: windows.windows_titled("Corvanta"), 120):
            sys.exit("windows-idle-cost.py: no window titled Corvanta appeared")

        time.sleep(arguments.settle)
        elapsed, shares = measure(arguments.seconds, arguments.program, arguments.each)
        if running.poll() is not None:
            sys.exit("windows-idle-cost.py: the program ended during the measurement")

        print("idle with the window shown, %.0f s:" % elapsed)
        for kind in ("program", "wineserver", "Wine's other processes", "X server"):
            print("  %-24s %5.1f %% of a core" % (kind, shares.get(kind, 0.0)))
        print("  %-24s %5.1f %% of a core" % ("program and wineserver", shares.get("program", 0.0) + shares.get("wineserver", 0.0)))
    finally:
        if running is not None and running.poll() is None:
            running.kill()
        wine.run_wineserver("-k")
        wine.run_wineserver("-w")


if __name__ == "__main__":
    main()
