#pragma once

#include "web/server/LocalHttpServer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace corvanta::web
{
/** The WebSocket sessions of pages inside a hosting app, and the USB MIDI link such an app last
    reported. The link counts only while one of those sessions is open; the owner is told each
    time that can have changed.

    Any thread; the lock is held only around one insertion, erasure or size read, never while the
    owner is told.
*/
class HostingAppSessions
{
public:
    /** Told whether the link is active now; called only when set. It must outlive this object. */
    explicit HostingAppSessions (const std::function<void (bool)>& onUsbLinkActiveChanged);

    /** A page announced itself as a hosting app's. The first such session clears the reported
        link: the app reports it afresh once it has registered. */
    void add (LocalHttpServer::SessionId session);

    /** A session closed; when it was the last hosting app's, the link no longer counts. */
    void remove (LocalHttpServer::SessionId session);

    /** A hosting app posted its link's state, whether or not one of its sessions is open. */
    void reportUsbLink (bool connected);

    /** The reported link is up and a hosting app's session is open. */
    bool isUsbLinkActive() const;

private:
    void notify();

    const std::function<void (bool)>& onUsbLinkActiveChanged;
    std::atomic<bool> usbLinkReported { false };

    mutable std::mutex lock;
    std::unordered_set<LocalHttpServer::SessionId> sessions;
};
} // namespace corvanta::web
