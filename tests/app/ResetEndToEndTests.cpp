// Reset in the program's window: the network side stops and starts again while pages are
// connected, and a page server port that another program holds is shown and retried.

#include "support/BridgeTestClients.h"
#include "support/ProgramWindowTest.h"
#include "support/Waiting.h"

#include "web/bridge/BridgeWebController.h"

#include <gtest/gtest.h>

using namespace corvanta::test;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

class ResetEndToEnd : public ProgramWindowTest
{
protected:
    static bool pageIsServed() { return exchangeHttp (pageServerPort, "GET", "/", {}, {}, 2000).status == 200; }

    juce::String qrCodeShown() const { return decodeQrCode (window->capturePanel (ProgramWindow::qrCode.expanded (6.0f))); }
};
} // namespace

TEST_F (ResetEndToEnd, ResetWhilePagesAreConnectedClosesThemAndServesThemAgainAtOnce)
{
    ASSERT_TRUE (program->start() && window->waitUntilShown());
    ASSERT_TRUE (waitFor (pageIsServed));

    const auto address = corvanta::web::BridgeWebController::buildControlUrl();
    EXPECT_EQ (qrCodeShown(), address);

    TestWebSocketPage first (pageServerPort), second (pageServerPort);
    ASSERT_TRUE (first.isOpen() && second.isOpen());

    ASSERT_TRUE (window->clickPanel (ProgramWindow::resetButton));

    // The reset stops and starts the network side in one go: nothing but the click brings the
    // page back. How long that takes depends on the machine, so only the outcome is checked.
    EXPECT_TRUE (first.waitForClose (patience));
    EXPECT_TRUE (second.waitForClose (patience));
    EXPECT_TRUE (waitFor (pageIsServed, patience)) << "answering again after the reset";

    EXPECT_TRUE (waitFor ([&] { return qrCodeShown() == address; }, patience));
    window->keepScreenshot ("reset-done");

    TestWebSocketPage again (pageServerPort);
    EXPECT_TRUE (again.isOpen());
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (ResetEndToEnd, APortHeldByAnotherProgramIsShownAndResetServesThePageOnceItIsFree)
{
    juce::StreamingSocket otherProgram;
    ASSERT_TRUE (otherProgram.createListener (pageServerPort));

    ASSERT_TRUE (program->start() && window->waitUntilShown());
    EXPECT_TRUE (waitFor ([&] { return qrCodeShown() == "Unavailable (Could not open the local control server port.)"; }, patience));
    window->keepScreenshot ("reset-port-taken");

    otherProgram.close();
    ASSERT_TRUE (window->clickPanel (ProgramWindow::resetButton));

    EXPECT_TRUE (waitFor (pageIsServed, patience));
    EXPECT_TRUE (waitFor ([&] { return qrCodeShown() == corvanta::web::BridgeWebController::buildControlUrl(); }, patience));
    EXPECT_EQ (program->terminate(), 0);
}
