#pragma once

#include "BridgeReply.h"
#include "FeedbackStore.h"
#include "HostingAppSessions.h"
#include "settings/ControlConnectionSettings.h"
#include "settings/FeedbackAppearanceSettings.h"
#include "settings/WebInterfaceSettings.h"
#include "web/server/HttpRequest.h"

#include <functional>

namespace corvanta::web
{
/** What the page reads to draw itself and writes back at once: its settings, the feedback it
    polls, and the connection mode. Connection threads; the settings store and the feedback store
    serialise them.
*/
class PageSettingsHandler
{
public:
    /** The owner's function objects (read each time they are used) and everything else must
        outlive the handler. */
    struct Owner
    {
        const std::function<bool()>& isUsbMidiDeviceConnected;
        const std::function<juce::String()>& getActiveConnectionMode;
        const std::function<void (settings::ControlConnectionMode)>& setConnectionMode;
        const std::function<void()>& onAppearanceChanged;
    };

    PageSettingsHandler (settings::FeedbackAppearanceSettings& feedbackAppearanceSettings,
                         settings::WebInterfaceSettings& webInterfaceSettings,
                         FeedbackStore& feedbackStore,
                         HostingAppSessions& hostingApps,
                         Owner owner);

    BridgeReply handleFeedbackState (const HttpRequest& request);
    BridgeReply handleConnectionState (const HttpRequest& request);
    BridgeReply handleConnectionMode (const HttpRequest& request);
    BridgeReply handleNativeUsbMidiState (const HttpRequest& request);
    BridgeReply handleBackground (const HttpRequest& request);
    BridgeReply handleInterfaceSettings (const HttpRequest& request);

private:
    /** A USB MIDI device is connected, or a hosting app reports its own USB link. */
    bool isUsbLinkPresent() const;

    /** The owner's mode is USB and there is a USB link for it to use. */
    bool isUsbInForce() const;

    settings::FeedbackAppearanceSettings& feedbackAppearanceSettings;
    settings::WebInterfaceSettings& webInterfaceSettings;
    FeedbackStore& feedbackStore;
    HostingAppSessions& hostingApps;
    Owner owner;
};
} // namespace corvanta::web
