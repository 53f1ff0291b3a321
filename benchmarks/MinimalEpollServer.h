#pragma once

// The least a server can do for the bridge benchmark's routes, as the yardstick beside the
// program: one thread, one epoll set, no locks. It reads the arranger's MIDI lines from a named
// pipe as the program's virtual input does, and pushes the same "midi-feedback-changed" text to
// every open page, encoded once, in the order the pages connected; a page's note command goes
// to a MIDI output (the benchmark's own, so the output's stamp ends the figure as it does for
// the program). Nothing else: no de-duplication, no held notes, no limits, no timeouts.

#include "midi/MidiPortBackend.h"
#include "web/server/WebSocketFrameCodec.h"
#include "web/server/WebSocketSession.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanta::benchmarks
{
class MinimalEpollServer
{
public:
    /** inputPipe must exist (mkfifo); output may be null when no command is sent. */
    MinimalEpollServer (const std::string& inputPipe, midi::MidiPortBackend::OutputPort* outputToUse)
        : output (outputToUse)
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (::bind (listener, (const sockaddr*) &address, sizeof (address)) != 0
            || ::listen (listener, 128) != 0
            || ::getsockname (listener, (sockaddr*) &address, &length) != 0)
            return;

        port = ntohs (address.sin_port);

        // Read and write, as the program's reader keeps a write end: no end of file between writers.
        pipe = ::open (inputPipe.c_str(), O_RDWR | O_NONBLOCK);
        wake = ::eventfd (0, EFD_NONBLOCK);
        epoll = ::epoll_create1 (0);

        for (const auto handle : { listener, pipe, wake })
            watch (handle);

        loop = std::thread ([this] { run(); });
    }

    ~MinimalEpollServer()
    {
        if (loop.joinable())
        {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (wake, &one, sizeof (one));
            loop.join();
        }

        for (auto& page : pages)
            ::close (page.handle);

        for (const auto handle : { listener, pipe, wake, epoll })
            if (handle >= 0)
                ::close (handle);
    }

    int getPort() const { return port; }

private:
    struct Page
    {
        int handle = -1;
        bool upgraded = false;
        std::string received;
    };

    void watch (int handle) const
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = handle;
        ::epoll_ctl (epoll, EPOLL_CTL_ADD, handle, &event);
    }

    void run()
    {
        epoll_event events[64];

        for (;;)
        {
            const auto count = ::epoll_wait (epoll, events, 64, -1);

            for (int i = 0; i < count; ++i)
            {
                const auto handle = events[i].data.fd;

                if (handle == wake)
                    return;

                if (handle == listener)
                    acceptPages();
                else if (handle == pipe)
                    readLines();
                else
                    readPage (handle);
            }
        }
    }

    void acceptPages()
    {
        for (;;)
        {
            const auto handle = ::accept4 (listener, nullptr, nullptr, SOCK_NONBLOCK);

            if (handle < 0)
                return;

            const int on = 1;
            ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
            pages.push_back ({ handle, false, {} });
            watch (handle);
        }
    }

    void readLines()
    {
        char buffer[4096];

        for (;;)
        {
            const auto received = ::read (pipe, buffer, sizeof (buffer));

            if (received <= 0)
                break;

            pendingLine.append (buffer, (size_t) received);
        }

        for (auto end = pendingLine.find ('\n'); end != std::string::npos; end = pendingLine.find ('\n'))
        {
            unsigned status = 0, note = 0, velocity = 0;

            if (std::sscanf (pendingLine.c_str(), "%x %x %x", &status, &note, &velocity) == 3 && (status & 0xe0) == 0x80)
                pushFeedback ((status & 0xf0) == 0x90 ? (int) velocity : 0);

            pendingLine.erase (0, end + 1);
        }
    }

    /** The bridge's push for the benchmark's one coloured control (control-1, note 40). */
    void pushFeedback (int velocity)
    {
        const auto text = "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"control-1\",\r\n  \"velocity\": "
                        + std::to_string (velocity) + "\r\n}";
        const auto frame = web::WebSocketFrameCodec::makeFrame (0x81, text.data(), text.size(), nullptr);

        for (auto& page : pages)
            if (page.upgraded)
                ::send (page.handle, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void readPage (int handle)
    {
        const auto found = std::find_if (pages.begin(), pages.end(), [handle] (const Page& page) { return page.handle == handle; });

        if (found == pages.end())
            return;

        char buffer[4096];
        const auto received = ::recv (handle, buffer, sizeof (buffer), 0);

        if (received <= 0)
        {
            ::close (handle);
            pages.erase (found);
            return;
        }

        auto& page = *found;
        page.received.append (buffer, (size_t) received);

        if (! page.upgraded)
        {
            const auto headerEnd = page.received.find ("\r\n\r\n");

            if (headerEnd == std::string::npos)
                return;

            const auto keyAt = page.received.find ("Sec-WebSocket-Key: ");
            const auto keyEnd = page.received.find ("\r\n", keyAt);
            const auto key = page.received.substr (keyAt + 19, keyEnd - keyAt - 19);
            const auto reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
                             + web::makeWebSocketAcceptValue (juce::String (key)).toStdString() + "\r\n\r\n";
            ::send (handle, reply.data(), reply.size(), MSG_NOSIGNAL);
            page.received.erase (0, headerEnd + 4);
            page.upgraded = true;
        }

        readCommands (page);
    }

    void readCommands (Page& page)
    {
        for (;;)
        {
            web::WebSocketFrameCodec::Header header;
            const auto* bytes = reinterpret_cast<const uint8_t*> (page.received.data());
            const auto headerBytes = web::WebSocketFrameCodec::parseHeader (bytes, page.received.size(), header);

            if (headerBytes == 0 || page.received.size() < headerBytes + header.payloadBytes)
                return;

            std::string text (page.received, headerBytes, (size_t) header.payloadBytes);
            web::WebSocketFrameCodec::applyMask (reinterpret_cast<uint8_t*> (text.data()), text.size(), header.maskingKey);
            page.received.erase (0, headerBytes + (size_t) header.payloadBytes);

            const auto number = text.find ("\"noteNumber\":");

            if (number != std::string::npos && output != nullptr)
            {
                output->sendMessageNow (juce::MidiMessage::noteOn (1, std::atoi (text.c_str() + number + 13), (juce::uint8) 100));
                continue;
            }

            // Anything else is answered as the bridge answers text that is not a command.
            static const std::string refusal = R"({"ok":false,"error":"Invalid JSON."})";
            const auto frame = web::WebSocketFrameCodec::makeFrame (0x81, refusal.data(), refusal.size(), nullptr);
            ::send (page.handle, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
    }

    midi::MidiPortBackend::OutputPort* output = nullptr;
    int listener = -1, pipe = -1, wake = -1, epoll = -1;
    int port = 0;
    std::vector<Page> pages; // in the order they connected
    std::string pendingLine;
    std::thread loop;
};
} // namespace corvanta::benchmarks
