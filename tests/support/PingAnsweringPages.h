#pragma once

#include "support/TestTcpClient.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::test
{
/** WebSocket pages that are there, as a browser's are: one thread reads every page's frames,
    answers each ping with a masked pong carrying its payload and keeps the texts that arrive.
    Pages are opened on the calling thread; the reading thread takes them over once open.
*/
class PingAnsweringPages
{
public:
    /** localAddress as for TestTcpClient: another loopback address looks like another device. */
    explicit PingAnsweringPages (int port, const char* localAddress = nullptr);
    ~PingAnsweringPages();

    /** Opens one more page; false when its upgrade was not accepted. */
    bool open();

    size_t size() const;

    /** The texts the page has received so far, in order. */
    std::vector<std::string> getTexts (size_t page) const;

    /** The page ends its side of the connection, as a closed tab does. */
    void leave (size_t page);

    /** True when the server has ended the page's connection, or the page left. */
    bool isClosed (size_t page) const;

private:
    struct Page
    {
        std::unique_ptr<TestTcpClient> client;
        std::string unread;
        std::vector<std::string> texts;
        bool closed = false;
    };

    void readUntilStopped();

    const int port;
    const char* const localAddress;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Page>> pages;
    std::atomic<bool> stopped { false };
    std::thread reader;
};
} // namespace corvanta::test
