/*
 * Starts a private Xvfb display server for a test and stops it again. The constructor spawns Xvfb
 * with its display-number output redirected to a pipe, then reads one line from that pipe to learn
 * the display name. end, which the destructor also calls, sends SIGTERM to the process and reaps
 * it.
 */
#include "DisplayServer.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvanta::test
{
namespace
{
// The server writes its display number to this descriptor once it takes connections.
constexpr int numberDescriptor = 3;
constexpr int startTimeoutMilliseconds = 30000;

// Reads one byte at a time up to a newline. It returns empty on timeout, end of file or a read
// error.
juce::String readLine (int descriptor, int timeoutMilliseconds)
{
    juce::String line;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            return {};

        pollfd readable { descriptor, POLLIN, 0 };

        if (::poll (&readable, 1, (int) (end - now)) <= 0)
            continue;

        char character = 0;

        if (::read (descriptor, &character, 1) != 1)
            return {};

        if (character == '\n')
            return line;

        line += character;
    }
}
} // namespace

DisplayServer::DisplayServer()
{
    int numberPipe[2] = { -1, -1 };

    // O_CLOEXEC keeps both pipe ends out of other children. Descriptor 3, made by dup2 in the
    // child, does not inherit the flag.
    if (::pipe2 (numberPipe, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, numberPipe[1], numberDescriptor);
    posix_spawn_file_actions_addclose (&actions, numberPipe[0]);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // Without -noreset the server would reset when the program, its only client, leaves.
    char* arguments[] = { const_cast<char*> ("Xvfb"), const_cast<char*> ("-displayfd"), const_cast<char*> ("3"),
                          const_cast<char*> ("-screen"), const_cast<char*> ("0"), const_cast<char*> ("1280x1024x24"),
                          const_cast<char*> ("-nolisten"), const_cast<char*> ("tcp"), const_cast<char*> ("-noreset"), nullptr };

    const auto spawned = posix_spawnp (&processId, "Xvfb", &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (numberPipe[1]);

    if (! spawned)
        processId = 0;
    else if (const auto number = readLine (numberPipe[0], startTimeoutMilliseconds); number.containsOnly ("0123456789") && number.isNotEmpty())
        name = ":" + number;

    ::close (numberPipe[0]);
}

DisplayServer::~DisplayServer()
{
    end();
}

void DisplayServer::end()
{
    // Calling end again does nothing once processId has been reset to 0.
    if (processId <= 0)
        return;

    ::kill (processId, SIGTERM);
    ::waitpid (processId, nullptr, 0);
    processId = 0;
}
} // namespace corvanta::test
