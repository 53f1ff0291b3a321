// Reset: the main component stops and starts the network side again, and shows where the pages
// find it, or why they cannot.

#include "support/BridgeTestClients.h"
#include "support/FakeArranger.h"
#include "support/FakeMidiPortBackend.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"
#include "ui/BridgeQrCodeComponent.h"
#include "ui/MainComponentTestAccess.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Access = MainComponentTestAccess;

namespace
{
// Milliseconds allowed for each wait in these tests: for a page to close, and for the message loop
// to reach a condition.
constexpr int patience = 5000;

// This is the text the component shows instead of an address when the control server cannot listen
// on its port. The QR check passes it as is, so the code must encode this text, not a URL.
const juce::String unavailable ("Unavailable (Could not open the local control server port.)");

/** Whether the component's QR code is the code of that text. */
bool showsCodeOf (const MainComponent& component, const juce::String& text)
{
    // The expected image comes from a fresh QR component drawn from the same text. A shown image
    // that is invalid or differs in size fails before any pixel is compared.
    ui::BridgeQrCodeComponent expected;
    expected.setUrl (text);

    const auto& shown = Access::qrImage (component);

    if (! shown.isValid() || shown.getBounds() != expected.getImage().getBounds())
        return false;

    // The bounds check above guarantees that both images share width and height, so every pixel
    // can be compared.
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (shown.getPixelAt (x, y) != expected.getImage().getPixelAt (x, y))
                return false;

    return true;
}

class MainComponentResetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearSettingsStore();
        // The fake arranger stops listening, so the bridge has nothing to reach on that side. The
        // ten-minute pause after a failure, set in create, keeps it from retrying during a test.
        arranger.stopListening();
    }

    void TearDown() override { component = nullptr; }

    // With port 0 the bridge picks a free HTTP port, which port() reads back. A nonzero value asks
    // for exactly that port.
    void create (int httpPort = 0)
    {
        auto options = test::makeLoopbackBridgeOptions (arranger.getPort());
        options.arranger.timing.pauseAfterFailureMs = 600000;
        options.http.port = httpPort;
        component = std::make_unique<MainComponent> (midi, std::move (options));
    }

    int port() { return Access::bridge (*component).getHttpPort(); }

    static juce::String addressText (int port) { return "corvanta.local:47111\n\nor\n\n127.0.0.1:" + juce::String (port); }

    static bool eventually (const std::function<bool()>& condition) { return test::runMessageLoopUntil (condition, patience); }

    test::FakeMidiPortBackend midi;
    test::FakeArranger arranger;
    std::unique_ptr<MainComponent> component;
};
} // namespace

TEST_F (MainComponentResetTest, ResetClosesThePagesAndServesThemAgainAtTheAddressShown)
{
    create();
    // Both pages connect over WebSocket to the served port. Once a page is connected, the status
    // reads "Active: Wi-Fi MIDI".
    test::TestWebSocketPage first (port()), second (port());
    ASSERT_TRUE (first.isOpen() && second.isOpen());
    ASSERT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: Wi-Fi MIDI"; }));

    // Reset has to close every open page, so both pages are waited on separately.
    Access::pressReset (*component);

    EXPECT_TRUE (first.waitForClose (patience));
    EXPECT_TRUE (second.waitForClose (patience));

    // The port is read again after Reset. The label and QR code must agree with whatever port the
    // bridge reports now, and the Reset button must be enabled again.
    ASSERT_GT (port(), 0);
    EXPECT_EQ (test::exchangeHttp (port(), "GET", "/").status, 200);
    EXPECT_EQ (Access::controlPageText (*component), addressText (port()));
    EXPECT_TRUE (showsCodeOf (*component, "http://127.0.0.1:" + juce::String (port())));
    EXPECT_TRUE (Access::button (*component, "Reset")->isEnabled());
    EXPECT_TRUE (eventually ([&] { return Access::statusText (*component) == "Not connected"; }));

    // The pages come back.
    test::TestWebSocketPage again (port());
    EXPECT_TRUE (again.isOpen());
    EXPECT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: Wi-Fi MIDI"; }));
}

TEST_F (MainComponentResetTest, ATakenPortShowsWhyAndResetServesThePagesOnceItIsFree)
{
    // Keeps a loopback port that the system picked busy, so the component's server cannot open it.
    juce::StreamingSocket occupant;
    ASSERT_TRUE (occupant.createListener (0, "127.0.0.1"));
    const auto takenPort = occupant.getBoundPort();

    // With the port taken, the label shows "Control page: " followed by the unavailable text, and
    // the QR code encodes that text itself.
    create (takenPort);
    EXPECT_EQ (Access::controlPageText (*component), "Control page: " + unavailable);
    EXPECT_TRUE (showsCodeOf (*component, unavailable));

    // Still taken: the same again, and the button is back for another try.
    Access::pressReset (*component);
    EXPECT_EQ (Access::controlPageText (*component), "Control page: " + unavailable);
    EXPECT_TRUE (Access::button (*component, "Reset")->isEnabled());

    // Freeing the port and pressing Reset again must reuse the same configured port, not pick
    // another.
    occupant.close();
    Access::pressReset (*component);
    EXPECT_EQ (port(), takenPort);
    EXPECT_EQ (test::exchangeHttp (takenPort, "GET", "/").status, 200);
    EXPECT_EQ (Access::controlPageText (*component), addressText (takenPort));
    EXPECT_TRUE (showsCodeOf (*component, "http://127.0.0.1:" + juce::String (takenPort)));
}
