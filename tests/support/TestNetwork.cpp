/*
 * Builds throwaway network hosts out of network namespaces for tests, and runs programs inside or
 * alongside them. TestNetwork runs ip commands through runHere to name each namespace after the
 * process id and join namespaces with veth pairs. It records the first failure in problem, after
 * which every build step returns empty. callInside runs code on a thread moved into a host's
 * namespace, and BackgroundProcess reads a started program's standard output through a pipe.
 */
#include "support/TestNetwork.h"

#include "support/Waiting.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvanta::test
{
TestNetwork::TestNetwork()
{
    // Once problem is set it never clears, so every later addHost and connect returns empty.
    if (::getuid() != 0)
        problem = "Test hosts need root.";
    else if (std::getenv ("CORVANTA_ISOLATED") == nullptr)
        problem = "Test hosts are only built inside run-isolated.sh.";
}

TestNetwork::~TestNetwork()
{
    // Deleting a namespace takes its ends of the veth pairs, and with them the pairs.
    for (const auto& host : hosts)
    {
        juce::String ignored;
        runHere ({ "ip", "netns", "del", host }, ignored);
    }
}

juce::String TestNetwork::addHost (const juce::String& shortName)
{
    if (problem.isNotEmpty())
        return {};

    // With process id 4242 and short name "server", the namespace is corvanta-test-4242-server.
    const auto name = "corvanta-test-" + juce::String (::getpid()) + "-" + shortName;
    juce::String output;

    if (runHere ({ "ip", "netns", "add", name }, output) != 0)
    {
        problem = "Could not add the namespace " + name + ": " + output;
        return {};
    }

    // The name is recorded before loopback is raised, so the destructor deletes the namespace even
    // when the next step fails.
    hosts.add (name);

    if (runHere ({ "ip", "-n", name, "link", "set", "lo", "up" }, output) != 0)
    {
        problem = "Could not bring up loopback in " + name + ": " + output;
        return {};
    }

    return name;
}

juce::StringArray TestNetwork::connect (const juce::String& firstHost, const juce::String& firstAddress,
                                        const juce::String& secondHost, const juce::String& secondAddress)
{
    if (problem.isNotEmpty())
        return {};

    // Interface names have at most 15 characters.
    const auto stem = "cv" + juce::String (::getpid()) + "l" + juce::String (++links);
    const juce::StringArray ends { stem + "a", stem + "b" };

    const juce::StringArray steps[] = {
        { "ip", "link", "add", ends[0], "type", "veth", "peer", "name", ends[1] },
        { "ip", "link", "set", ends[0], "netns", firstHost },
        { "ip", "link", "set", ends[1], "netns", secondHost },
        { "ip", "-n", firstHost, "addr", "add", firstAddress, "dev", ends[0] },
        { "ip", "-n", secondHost, "addr", "add", secondAddress, "dev", ends[1] },
        { "ip", "-n", firstHost, "link", "set", ends[0], "up" },
        { "ip", "-n", secondHost, "link", "set", ends[1], "up" },
    };

    // Steps run in order and stop at the first failure. Each end must be in its namespace before
    // it can be given an address there and brought up.
    for (const auto& step : steps)
    {
        juce::String output;

        if (runHere (step, output) != 0)
        {
            problem = "\"" + step.joinIntoString (" ") + "\" failed: " + output;
            return {};
        }
    }

    // A veth end reports its link running a moment after both ends are up, and a program that
    // looks at its host's interfaces before then leaves the link out.
    const std::pair<juce::String, juce::String> endsInHosts[] = { { firstHost, ends[0] }, { secondHost, ends[1] } };

    for (const auto& [host, end] : endsInHosts)
    {
        if (! waitUntilRunning (host, end, 10000))
        {
            problem = "The link " + end + " in " + host + " never reported itself running.";
            return {};
        }
    }

    return ends;
}

bool TestNetwork::waitUntilRunning (const juce::String& host, const juce::String& interfaceName, int timeoutMs)
{
    return waitFor ([&]
    {
        const auto flags = callInside (host, [&]
        {
            const int handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq request {};
            interfaceName.copyToUTF8 (request.ifr_name, sizeof (request.ifr_name));
            // A failed socket or ioctl reads as no flags, so the check returns false.
            const auto result = handle >= 0 && ::ioctl (handle, SIOCGIFFLAGS, &request) == 0 ? (int) request.ifr_flags : 0;

            if (handle >= 0)
                ::close (handle);

            return result;
        });

        return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    }, timeoutMs);
}

int TestNetwork::run (const juce::String& host, const juce::StringArray& command, juce::String& output, int timeoutMs)
{
    juce::StringArray inside { "ip", "netns", "exec", host };
    inside.addArray (command);
    return runHere (inside, output, timeoutMs);
}

int TestNetwork::runHere (const juce::StringArray& command, juce::String& output, int timeoutMs)
{
    juce::ChildProcess process;

    if (! process.start (command))
    {
        output = "could not start " + command[0];
        return -1;
    }

    // A command that overruns is killed and reports -1 with output "timed out", the same code as a
    // command that never started.
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        output = "timed out";
        return -1;
    }

    output = process.readAllProcessOutput();
    return (int) process.getExitCode();
}

int TestNetwork::callInside (const juce::String& host, const std::function<int()>& function)
{
    int result = -1;

    // setns moves only the calling thread, so a thread of its own keeps the test's namespace intact.
    std::thread inside ([&]
                        {
                            // ip netns add keeps each named namespace as a file in /run/netns.
                            // result stays -1 when that file cannot be opened or entered.
                            const int handle = ::open (("/run/netns/" + host).toRawUTF8(), O_RDONLY | O_CLOEXEC);

                            if (handle < 0)
                                return;

                            if (::setns (handle, CLONE_NEWNET) == 0)
                                result = function();

                            ::close (handle);
                        });
    // Joining before returning keeps result, host and function alive for as long as the thread
    // uses them.
    inside.join();
    return result;
}

//==============================================================================
BackgroundProcess::~BackgroundProcess()
{
    // A process that terminate has not already reaped is killed and waited for, so it leaves no
    // zombie.
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    if (outputHandle >= 0)
        ::close (outputHandle);
}

bool BackgroundProcess::start (const juce::StringArray& command)
{
    int handles[2];

    if (::pipe2 (handles, O_CLOEXEC) != 0)
        return false;

    std::vector<std::string> words;

    for (const auto& word : command)
        words.push_back (word.toStdString());

    std::vector<char*> arguments;

    for (auto& word : words)
        arguments.push_back (word.data());

    arguments.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 in the child gives standard output a copy of the write end without O_CLOEXEC, while
    // both pipe ends close at exec.
    posix_spawn_file_actions_adddup2 (&actions, handles[1], STDOUT_FILENO);

    const bool started = ::posix_spawnp (&pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0;

    posix_spawn_file_actions_destroy (&actions);
    ::close (handles[1]);
    // The parent keeps only the read end; its write end was closed just above, so a read sees end
    // of file once the child exits.
    outputHandle = handles[0];

    // After a failed spawn pid may hold any value, so it is reset to keep the destructor and
    // terminate from signalling it.
    if (! started)
        pid = -1;

    return started;
}

juce::String BackgroundProcess::waitForLine (const juce::String& prefix, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        // Complete lines leave pending in order, and those without the prefix are dropped, while a
        // partial line waits for the next read. With "a\nready 1\nxy" and prefix "ready", a is
        // dropped, "ready 1" is returned and xy stays.
        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            const juce::String line (juce::CharPointer_UTF8 (pending.c_str()), newline);
            pending.erase (0, newline + 1);

            if (line.startsWith (prefix))
                return line;
        }

        const auto now = juce::Time::getMillisecondCounter();

        if (outputHandle < 0 || now >= end)
            return {};

        pollfd waiting { outputHandle, POLLIN, 0 };

        if (::poll (&waiting, 1, (int) (end - now)) <= 0)
            continue;

        char buffer[1024];
        const auto received = ::read (outputHandle, buffer, sizeof (buffer));

        // On end of file or a read error the pipe is closed. The loop then hands out any complete
        // lines left and returns empty.
        if (received <= 0)
        {
            ::close (outputHandle);
            outputHandle = -1;
            continue;
        }

        pending.append (buffer, (size_t) received);
    }
}

int BackgroundProcess::terminate (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    ::kill (pid, SIGTERM);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            // A child ended by a signal gives -1, as a timeout does. After a timeout pid is kept,
            // so the destructor still kills the child.
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        juce::Thread::sleep (10);
    }

    return -1;
}
} // namespace corvanta::test
