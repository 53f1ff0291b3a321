/*
 * Tracks which sessions belong to a hosting app, alongside a reported USB link flag. Every change
 * that can alter whether both hold calls notify, which recomputes isUsbLinkActive and hands it to
 * the callback after the lock is let go.
 */
#include "HostingAppSessions.h"

namespace corvanta::web
{
HostingAppSessions::HostingAppSessions (const std::function<void (bool)>& onActiveChanged)
    : onUsbLinkActiveChanged (onActiveChanged)
{
}

void HostingAppSessions::add (LocalHttpServer::SessionId session)
{
    bool wasEmpty = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        wasEmpty = sessions.empty();
        sessions.insert (session);
    }

    if (wasEmpty)
        usbLinkReported.exchange (false);

    notify();
}

void HostingAppSessions::remove (LocalHttpServer::SessionId session)
{
    bool lastClosed = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // erase returns 0 for an unknown or already removed session, so only the removal that
        // empties a non-empty set clears the link and notifies.
        lastClosed = sessions.erase (session) > 0 && sessions.empty();
    }

    if (lastClosed)
    {
        usbLinkReported.exchange (false);
        notify();
    }
}

void HostingAppSessions::reportUsbLink (bool connected)
{
    usbLinkReported.exchange (connected);
    notify();
}

bool HostingAppSessions::isUsbLinkActive() const
{
    if (! usbLinkReported.load())
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    return ! sessions.empty();
}

void HostingAppSessions::notify()
{
    if (onUsbLinkActiveChanged != nullptr)
        onUsbLinkActiveChanged (isUsbLinkActive());
}
} // namespace corvanta::web
