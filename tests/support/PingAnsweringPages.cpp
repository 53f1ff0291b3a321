/*
 * Keeps a set of test WebSocket clients alive on one background thread. open() connects and
 * upgrades each page on the caller's thread, then appends it under the lock. readUntilStopped
 * polls every page not yet closed, appends what arrives to its unread buffer and hands that to
 * answerServerFrames. The getters and leave() read and change the same page records under the same
 * lock. Pages are never removed, so indices and the Page pointers the reader holds stay valid
 * until destruction.
 */
#include "PingAnsweringPages.h"

#include <poll.h>
#include <sys/socket.h>

namespace corvanta::test
{
PingAnsweringPages::PingAnsweringPages (int serverPort, const char* address)
    : port (serverPort),
      localAddress (address),
      reader ([this] { readUntilStopped(); })
{
}

PingAnsweringPages::~PingAnsweringPages()
{
    // The reader sees this within one 20 ms poll timeout and returns, so the join does not hang.
    stopped = true;
    reader.join();
}

bool PingAnsweringPages::open()
{
    auto page = std::make_unique<Page>();
    page->client = std::make_unique<TestTcpClient> (port, 0, localAddress);

    // The upgrade runs before the lock is taken, so a slow handshake never stalls the reader or
    // the getters.
    if (! openWebSocket (*page->client))
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    pages.push_back (std::move (page));
    return true;
}

size_t PingAnsweringPages::size() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pages.size();
}

std::vector<std::string> PingAnsweringPages::getTexts (size_t page) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pages.at (page)->texts;
}

bool PingAnsweringPages::isClosed (size_t page) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pages.at (page)->closed;
}

void PingAnsweringPages::leave (size_t page)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Only shut down: the reading thread may still be polling the socket.
    pages.at (page)->client->shutDownSending();
    // Marking it closed drops the page from the next poll round, so the reader stops touching its
    // socket.
    pages.at (page)->closed = true;
}

void PingAnsweringPages::readUntilStopped()
{
    while (! stopped)
    {
        std::vector<pollfd> descriptors;
        std::vector<Page*> polled;

        {
            const std::lock_guard<std::mutex> guard (lock);

            for (auto& page : pages)
            {
                if (! page->closed)
                {
                    descriptors.push_back ({ page->client->getHandle(), POLLIN, 0 });
                    polled.push_back (page.get());
                }
            }
        }

        // The 20 ms timeout bounds how long a stop request waits; a timeout or an interrupted poll
        // starts a new round.
        if (::poll (descriptors.data(), (nfds_t) descriptors.size(), 20) <= 0)
            continue;

        for (size_t i = 0; i < descriptors.size(); ++i)
        {
            if (descriptors[i].revents == 0)
                continue;

            char buffer[65536];
            // Non-blocking, since revents may report only a hang-up or error; then recv returns
            // zero or less and the page counts as closed.
            const auto received = ::recv (descriptors[i].fd, buffer, sizeof (buffer), MSG_DONTWAIT);
            const std::lock_guard<std::mutex> guard (lock);

            if (received <= 0)
            {
                polled[i]->closed = true;
                continue;
            }

            auto& page = *polled[i];
            page.unread.append (buffer, (size_t) received);
            // A true result marks the page closed; an earlier close, such as from leave(), is
            // never undone.
            page.closed = answerServerFrames (*page.client, page.unread, page.texts) || page.closed;
        }
    }
}
} // namespace corvanta::test
