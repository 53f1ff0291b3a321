/*
 * Tests two Linux platform helpers. SingleInstanceHandover's claim on a settings folder makes the
 * first start primary; a later start on the same folder hands over to it through a socket file in
 * that folder. openWithDefaultApplication starts an opener named xdg-open found through PATH. The
 * shell tests put a folder first in PATH holding a script of that name, which records what it
 * received. eventually polls for that record because the opener runs apart from the test, and
 * countOpenSockets reads /proc/self/fd to see when the listener has accepted a connection.
 */
#include "platform/ShellOpen.h"
#include "platform/SingleInstanceHandover.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace corvanta::platform;

namespace
{
bool eventually (const std::function<bool()>& condition)
{
    // The check runs up to 500 times, 10 ms apart, for about five seconds. A last call after the
    // loop counts a condition that became true during the final sleep.
    for (int i = 0; i < 500 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return condition();
}

/** How many sockets this process has open: a connection the listener accepted shows up here. */
int countOpenSockets()
{
    int count = 0;

    if (auto* folder = ::opendir ("/proc/self/fd"))
    {
        while (const auto* entry = ::readdir (folder))
        {
            // readlink does not add a terminator, so the buffer is zeroed and given one byte less.
            // A longer link target is cut short, but only its first 7 characters are compared.
            char target[32] = {};
            const auto path = std::string ("/proc/self/fd/") + entry->d_name;

            if (::readlink (path.c_str(), target, sizeof (target) - 1) > 0 && std::strncmp (target, "socket:", 7) == 0)
                ++count;
        }

        ::closedir (folder);
    }

    return count;
}
} // namespace

TEST (SingleInstanceHandover, ASecondClaimOnTheSameFolderHandsOverToTheFirst)
{
    const auto folder = juce::File::createTempFile ("instance");
    std::atomic<int> handovers { 0 };

    auto primary = SingleInstanceHandover::create();
    // Each handover from a later start increments this counter on the primary's side.
    ASSERT_EQ (primary->claim (folder, [&] { ++handovers; }), SingleInstanceHandover::Role::primary);

    auto second = SingleInstanceHandover::create();
    EXPECT_EQ (second->claim (folder, [] { FAIL() << "a second start is never the primary"; }),
               SingleInstanceHandover::Role::handedOver);
    // The handover reaches the primary's callback later than the second claim returns, so it is
    // polled.
    EXPECT_TRUE (eventually ([&] { return handovers == 1; }));

    // Another settings folder is another instance.
    auto elsewhere = SingleInstanceHandover::create();
    EXPECT_EQ (elsewhere->claim (juce::File::createTempFile ("other"), nullptr), SingleInstanceHandover::Role::primary);

    // Once the primary is gone, the next start takes its place.
    primary = nullptr;
    // Once the primary has been destroyed, a new claim on the same folder becomes primary again.
    second = SingleInstanceHandover::create();
    EXPECT_EQ (second->claim (folder, nullptr), SingleInstanceHandover::Role::primary);

    folder.deleteRecursively();
}

TEST (SingleInstanceHandover, ASilentPeerDoesNotHoldUpShutDown)
{
    const auto folder = juce::File::createTempFile ("silent");
    auto primary = SingleInstanceHandover::create();
    ASSERT_EQ (primary->claim (folder, nullptr), SingleInstanceHandover::Role::primary);

    // This raw peer connects but never sends anything. It is counted before connecting, so only
    // the accepted end of the connection adds one.
    const auto peer = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const auto socketsBeforeConnecting = countOpenSockets();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = folder.getChildFile ("Corvanta.socket").getFullPathName();
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::connect (peer, (sockaddr*) &address, sizeof (address)), 0);
    // The listener has taken the connection and now waits for the peer to speak.
    ASSERT_TRUE (eventually ([&] { return countOpenSockets() == socketsBeforeConnecting + 1; }));

    std::atomic<bool> destroyed { false };
    // Destruction runs on its own thread so that a destructor stuck on the silent peer cannot hang
    // the test; eventually gives it about five seconds.
    std::thread shutDown ([&] { primary = nullptr; destroyed = true; });
    EXPECT_TRUE (eventually ([&] { return destroyed.load(); }));

    ::close (peer);
    // The peer is closed before the join, so even a stuck destructor can finish and the join
    // returns.
    shutDown.join();
    folder.deleteRecursively();
}

TEST (ShellOpen, HandsTheTargetOverAsOneArgumentWithoutAShell)
{
    // A stand-in for the desktop's opener records the arguments it was given.
    const auto folder = juce::File::createTempFile ("opener");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto record = folder.getChildFile ("arguments.txt");
    const auto opener = folder.getChildFile ("xdg-open");
    // The script prints each argument in brackets on its own line to a .part file and then renames
    // it, so the record only appears once it is complete.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nfor argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \""
                                         + record.getFullPathName() + ".part\"\nmv \"" + record.getFullPathName() + ".part\" \""
                                         + record.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const juce::String originalPath (std::getenv ("PATH"));
    ::setenv ("PATH", (folder.getFullPathName() + ":" + originalPath).toRawUTF8(), 1);

    const auto canary = folder.getChildFile ("ran");
    // If the target passed through a shell, the text after the semicolon would run touch and
    // create the canary.
    const auto target = "/tmp/User Manual.pdf; touch " + canary.getFullPathName();
    juce::String error;
    EXPECT_TRUE (openWithDefaultApplication (target, error)) << error;

    EXPECT_TRUE (eventually ([&] { return record.existsAsFile(); }));
    EXPECT_EQ (record.loadFileAsString(), "[" + target + "]\n");
    EXPECT_FALSE (canary.exists());

    ::setenv ("PATH", originalPath.toRawUTF8(), 1);
    folder.deleteRecursively();
}

TEST (ShellOpen, TheOpenedApplicationInheritsNoSocketOfTheProgram)
{
    // A viewer that kept the control server's listening socket would keep its port taken
    // after the program restarted its network side or ended.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    // F_DUPFD copies the listener to the lowest free descriptor at 150 or above, and the copy does
    // not have close-on-exec set, so the opener inherits it unless it is closed for the child.
    const auto inheritable = ::fcntl (listener.getRawSocketHandle(), F_DUPFD, 150);
    ASSERT_GE (inheritable, 150);

    const auto folder = juce::File::createTempFile ("opener");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto record = folder.getChildFile ("descriptors.txt");
    const auto opener = folder.getChildFile ("xdg-open");
    // In the script $$ is the shell's own process id, so this lists the opener's open descriptors.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nls /proc/$$/fd > \"" + record.getFullPathName() + ".part\"\nmv \""
                                         + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const juce::String originalPath (std::getenv ("PATH"));
    ::setenv ("PATH", (folder.getFullPathName() + ":" + originalPath).toRawUTF8(), 1);

    juce::String error;
    EXPECT_TRUE (openWithDefaultApplication ("/tmp/User Manual.pdf", error)) << error;
    EXPECT_TRUE (eventually ([&] { return record.existsAsFile(); }));

    const auto descriptors = juce::StringArray::fromLines (record.loadFileAsString().trim());
    // Descriptor 0 being listed shows the listing was read at all.
    EXPECT_TRUE (descriptors.contains ("0"));
    EXPECT_FALSE (descriptors.contains (juce::String (inheritable))) << descriptors.joinIntoString (" ");

    ::setenv ("PATH", originalPath.toRawUTF8(), 1);
    ::close (inheritable);
    folder.deleteRecursively();
}

TEST (ShellOpen, ReportsWhenNoOpenerCanBeStarted)
{
    // With PATH pointing only at a folder that does not exist, no xdg-open can be found.
    const juce::String originalPath (std::getenv ("PATH"));
    ::setenv ("PATH", "/nonexistent", 1);

    juce::String error;
    EXPECT_FALSE (openWithDefaultApplication ("/tmp/file.pdf", error));
    EXPECT_EQ (error, "Could not start the default application.");

    ::setenv ("PATH", originalPath.toRawUTF8(), 1);
}
