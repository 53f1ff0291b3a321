/*
 * Makes one process per settings folder the primary, and lets later starts hand over to it instead
 * of running. claim takes an exclusive, non-blocking flock on a lock file that stays open for the
 * object's life. The winner binds a Unix socket and runs a thread that calls the callback for each
 * "show" message and answers "ok". A loser connects and sends that message. The destructor stops
 * the thread, removes the socket file and releases the lock by closing its file.
 */
#include "platform/SingleInstanceHandover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace corvanta::platform
{
namespace
{
constexpr const char* handoverMessage = "show\n";

/** A second start connects to the primary's socket in the settings folder; the folder's lock
    file decides which process is the primary, so parallel users or HOME folders never meet. */
class PosixSingleInstanceHandover final : public SingleInstanceHandover
{
public:
    ~PosixSingleInstanceHandover() override
    {
        // Set before the shutdown, so the accept failure that the shutdown causes ends the loop
        // instead of being retried.
        stopping = true;

        if (listeningSocket >= 0)
            ::shutdown (listeningSocket, SHUT_RDWR);

        // Joined before close, so the thread never calls accept on a closed descriptor whose
        // number may have been reused.
        if (listener.joinable())
            listener.join();

        if (listeningSocket >= 0)
        {
            ::close (listeningSocket);
            ::unlink (socketPath.c_str());
        }

        if (lockFile >= 0)
            ::close (lockFile);
    }

    Role claim (const juce::File& settingsFolder, std::function<void()> onAnotherInstanceStarted) override
    {
        settingsFolder.createDirectory();
        socketPath = makeSocketPath (settingsFolder);

        const auto lockPath = settingsFolder.getChildFile ("Corvanta.lock").getFullPathName();
        lockFile = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (lockFile < 0)
            return Role::failed;

        // The lock lasts while lockFile stays open; a second process fails here at once rather
        // than waiting.
        if (::flock (lockFile, LOCK_EX | LOCK_NB) == 0)
            return startListening (std::move (onAnotherInstanceStarted)) ? Role::primary : Role::failed;

        ::close (lockFile);
        lockFile = -1;
        return handOver() ? Role::handedOver : Role::failed;
    }

private:
    // A path too long for sun_path is replaced by one in /tmp built from the user id and a 64-bit
    // hash of the folder path, so different users and folders get different names.
    static std::string makeSocketPath (const juce::File& settingsFolder)
    {
        auto path = settingsFolder.getChildFile ("Corvanta.socket").getFullPathName().toStdString();

        // A socket address holds about 100 bytes; a deep folder gets a short name of its own.
        if (path.size() >= sizeof (sockaddr_un::sun_path))
            path = "/tmp/corvanta-" + std::to_string (::getuid()) + "-"
                   + juce::String::toHexString (settingsFolder.getFullPathName().hashCode64()).toStdString() + ".socket";

        return path;
    }

    sockaddr_un makeAddress() const
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copying at most one byte less than the field leaves the zeroed last byte as the
        // terminator.
        std::strncpy (address.sun_path, socketPath.c_str(), sizeof (address.sun_path) - 1);
        return address;
    }

    // Removes a leftover socket file first, since bind fails when the path exists; returns false
    // if the socket cannot be created, bound or put to listening.
    bool startListening (std::function<void()> onAnotherInstanceStarted)
    {
        ::unlink (socketPath.c_str());

        listeningSocket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (listeningSocket < 0)
            return false;

        auto address = makeAddress();

        if (::bind (listeningSocket, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listeningSocket, 4) != 0)
            return false;

        listener = std::thread ([this, callback = std::move (onAnotherInstanceStarted)]
        {
            while (! stopping)
            {
                const auto client = ::accept (listeningSocket, nullptr, nullptr);

                if (client < 0)
                {
                    // EINTR and ECONNABORTED are retried; any other error, or the destructor's
                    // shutdown, ends the thread.
                    if (stopping || (errno != EINTR && errno != ECONNABORTED))
                        break;

                    continue;
                }

                // A peer that connects and says nothing must not hold the listener, or shut-down would wait for it.
                timeval timeout { 1, 0 };
                ::setsockopt (client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

                char buffer[16] = {};
                // One byte is held back so the buffer stays terminated; only the message's prefix
                // is compared.
                const auto received = ::recv (client, buffer, sizeof (buffer) - 1, 0);

                if (received > 0 && std::strncmp (buffer, handoverMessage, std::strlen (handoverMessage)) == 0)
                {
                    if (callback != nullptr)
                        callback();

                    ::send (client, "ok\n", 3, MSG_NOSIGNAL);
                }

                ::close (client);
            }
        });

        return true;
    }

    // Tries up to 50 times, 100 ms apart, so about five seconds in all; any reply byte within five
    // seconds counts as success.
    bool handOver() const
    {
        // The primary may hold the lock but not listen yet, when both start at once.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            const auto connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (connection < 0)
                return false;

            auto address = makeAddress();

            if (::connect (connection, (sockaddr*) &address, sizeof (address)) == 0)
            {
                timeval timeout { 5, 0 };
                ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

                const auto sent = ::send (connection, handoverMessage, std::strlen (handoverMessage), MSG_NOSIGNAL);
                char reply[4] = {};
                const auto received = sent > 0 ? ::recv (connection, reply, sizeof (reply) - 1, 0) : -1;
                ::close (connection);
                return received > 0;
            }

            ::close (connection);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return false;
    }

    std::string socketPath;
    int lockFile = -1;
    int listeningSocket = -1;
    std::atomic<bool> stopping { false };
    std::thread listener;
};
} // namespace

std::unique_ptr<SingleInstanceHandover> SingleInstanceHandover::create()
{
    return std::make_unique<PosixSingleInstanceHandover>();
}

// Returns false: this class, not the framework, keeps the program to one instance.
bool SingleInstanceHandover::usesFrameworkSingleInstance()
{
    return false;
}
} // namespace corvanta::platform
