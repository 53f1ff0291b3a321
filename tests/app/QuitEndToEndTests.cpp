// A quit request ends the program through its own shutdown: what a page holds is released, and
// nothing is left alive behind (the debug build's leak detector names on standard error every
// object still alive at the end).

#include "support/BridgeTestClients.h"
#include "support/VirtualMidiWindowTest.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

using namespace corvanta::test;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

class QuitEndToEnd : public VirtualMidiWindowTest
{
};
} // namespace

TEST_F (QuitEndToEnd, AQuitWhileAPageHoldsAPressLeavesNothingAlive)
{
    devices->add ("arranger");
    juce::StringPairArray settings;
    settings.set ("midiInputDeviceIdentifier", "arranger");
    settings.set ("midiOutputDeviceIdentifier", "arranger");
    ASSERT_TRUE (program->writeSettings (settings));

    const auto errorOutput = home.getChildFile ("standard-error.txt");
    program->setErrorOutputFile (errorOutput);

    ASSERT_TRUE (program->start() && window->waitUntilShown());
    ASSERT_TRUE (waitFor ([] { return exchangeHttp (pageServerPort, "GET", "/api/connection-state").status == 200; }, patience));

    TestWebSocketPage page (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    ASSERT_TRUE (page.sendText (R"({"action":"note","eventId":"quit-1","controlId":"control-1","channel":1,"noteNumber":40,"pressed":true})"));
    ASSERT_TRUE (waitFor ([&] { return devices->outputLog ("arranger").isNotEmpty(); }, patience));

    EXPECT_EQ (program->terminate(), 0);
    EXPECT_EQ (devices->outputLog ("arranger"), "90 28 7F\n80 28 00\n") << "the held press is released";

    const auto output = errorOutput.loadFileAsString();
    EXPECT_FALSE (output.contains ("Leaked objects detected")) << output;
    EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;
}
