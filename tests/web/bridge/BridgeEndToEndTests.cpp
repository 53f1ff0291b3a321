// The real program, each test in a network namespace of its own with a fresh HOME: every REST
// route as a page sees it, settings written through REST, and (with the build that has virtual
// MIDI ports) commands out to the arranger's port and feedback back to the pages.

#include "settings/FactoryDefaults.h"
#include "support/BridgeTestClients.h"
#include "support/ProgramLauncher.h"
#include "support/ProgramStartup.h"
#include "web/bridge/BridgeJson.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace corvanta;
using test::errorJson;
using test::HttpExchange;
using test::ProgramLauncher;
using test::TestWebSocketPage;

namespace
{
// Fixed port of the program's page server. startProgram waits until it answers there, and every
// TestWebSocketPage in this file connects to it.
constexpr int pageServerPort = 47111;
// Port the program takes datagrams on. TestUdpClient sends the hosting app's events there and
// reads back the acknowledgement.
constexpr int udpPort = 47112;
// Timeout in milliseconds for every wait in this file, from the page server answering to a push
// arriving. A wait that runs out fails its assertion instead of hanging the test.
constexpr int patience = 10000;

// The factory body of the feedback-state route, in its CRLF, two-space layout, cut off just before
// the revision number. The first test appends the revision it reads from the running program and
// then "\r\n}". The defaults here (background standard, layout fill) are what the restart test
// moves away from.
const char* const defaultFeedbackStateBeforeRevision = "{\r\n"
                                         "  \"ok\": true,\r\n"
                                         "  \"globalColorIntensity\": 100,\r\n"
                                         "  \"hapticIntensity\": 100,\r\n"
                                         "  \"hapticFeedbackEnabled\": true,\r\n"
                                         "  \"visualFeedbackIntensity\": 30,\r\n"
                                         "  \"visualFeedbackEnabled\": false,\r\n"
                                         "  \"visualFeedbackLengthMs\": 20,\r\n"
                                         "  \"visualFeedbackButtons\": false,\r\n"
                                         "  \"visualFeedbackKnobs\": true,\r\n"
                                         "  \"visualFeedbackFaders\": false,\r\n"
                                         "  \"visualFeedbackBar\": false,\r\n"
                                         "  \"backgroundMode\": \"standard\",\r\n"
                                         "  \"slowFaders\": true,\r\n"
                                         "  \"momentumEnabled\": true,\r\n"
                                         "  \"editModeEnabled\": false,\r\n"
                                         "  \"layoutMode\": \"fill\",\r\n"
                                         "  \"tomberPanelAssignments\": [\r\n"
                                         "    \"styles\",\r\n"
                                         "    \"presets\",\r\n"
                                         "    \"styles\"\r\n"
                                         "  ],\r\n"
                                         "  \"values\": [],\r\n"
                                         "  \"controlMappingsRevision\": ";

/** A reply's text without its last member, the revision of the controls, which a new run of
    the program moves on. */
juce::String withoutRevision (const HttpExchange& reply)
{
    // With both flags false the search runs from the end and drops the marker itself. So
    // "...\"layoutMode\": \"fit\",\r\n  \"controlMappingsRevision\": 12\r\n}" becomes
    // "...\"layoutMode\": \"fit\"". A body without the marker comes back whole, so it is still
    // compared in full.
    return reply.body.upToLastOccurrenceOf (",\r\n  \"controlMappingsRevision\": ", false, false);
}

/** Waits until the program has read the arranger's browsers. */
bool waitForArrangerTree()
{
    // The browsers route reports a tempo of 0 until the program has heard from the arranger; the
    // first test checks exactly that. Any other tempo therefore means the tree has arrived. The
    // result is false when that takes longer than patience.
    return test::waitFor ([] { return test::requestProgramPage ("GET", "/api/tomber-browsers").json()["tempoBpm"] != juce::var (0); }, patience);
}

/** The arranger stand-in script on its usual port, as people run it next to the program. */
class FakeArrangerScript
{
public:
    // started records only whether the child process launched, not whether the script is listening
    // yet. The tests therefore still call waitForArrangerTree before relying on the arranger.
    explicit FakeArrangerScript (bool echo)
    {
        juce::StringArray arguments { "/usr/bin/python3", juce::String (CORVANTA_SOURCE_DIR) + "/tools/fake-arranger.py",
                                      "--port", "7977", "--no-stdin", "--quiet" };

        // With echo the script follows the program's requests, so a folder request is answered
        // 200. Without it, the program answers 409 after waiting for a change that never comes.
        if (echo)
            arguments.add ("--echo");

        // started stays false when the interpreter or the script cannot be launched, and each test
        // asserts on it before starting the program.
        started = process.start (arguments, juce::ChildProcess::wantStdOut);
    }

    ~FakeArrangerScript()
    {
        // The child is killed only if it is still running, then waited for up to five seconds so
        // it has ended before the next test launches another on the same port.
        if (process.isRunning())
            process.kill();

        process.waitForProcessToFinish (5000);
    }

    bool started = false;

private:
    juce::ChildProcess process;
};

// Every test gets an empty temporary folder as HOME, so the program starts from factory settings.
// The test body launches the program itself through startProgram, which lets a test write a
// settings file first or start the program twice.
class BridgeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so without a program file every test fails
        // with this message rather than waiting on a port.
        ASSERT_TRUE (ProgramLauncher::getProgramFile().existsAsFile()) << "CORVANTA_PROGRAM is not set";
        // createTempFile only picks a unique name that does not exist yet; createDirectory turns
        // it into the folder the program is given as its home.
        home = juce::File::createTempFile ("home");
        home.createDirectory();
    }

    void TearDown() override
    {
        // The launcher is released before the folder it was given is deleted.
        program = nullptr;
        home.deleteRecursively();
    }

    /** Starts the program and waits until its page server answers. */
    bool startProgram (const juce::File& programFile = ProgramLauncher::getProgramFile())
    {
        // Replaces any launcher from an earlier start, which the restart test relies on after
        // terminate. Returns false when the process cannot start or its page server does not
        // answer within patience.
        program = std::make_unique<ProgramLauncher> (home, programFile);

        return program->start() && test::waitUntilServing (*program, pageServerPort, patience);
    }

    // Where the program keeps its settings inside this test's home. Tests write this file before a
    // start to choose devices, and read it after a request to see what was stored.
    juce::File getSettingsFile() const { return ProgramLauncher::getSettingsFileIn (home); }

    juce::File home;
    std::unique_ptr<ProgramLauncher> program;
};
} // namespace

TEST_F (BridgeEndToEnd, EveryRouteAnswersWithItsStatusContentTypeAndBody)
{
    ASSERT_TRUE (startProgram());

    struct Case
    {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* contentType;
        std::string reply;
    };

    const char* const json = "application/json";
    const char* const text = "text/plain; charset=utf-8";

    // Nothing in the table writes the controls, so their revision stays as it is now.
    const auto revision = test::controlMappingsRevisionIn (test::requestProgramPage ("GET", "/api/feedback-state"));
    // For example, a revision of 5 makes the expected body end with "\"controlMappingsRevision\":
    // 5\r\n}".
    const auto defaultFeedbackState = defaultFeedbackStateBeforeRevision + std::to_string (revision) + "\r\n}";

    // Each row gives method, path, body, expected status, content type and exact body. Routes
    // match the whole path and the method: a query string, a wrong method or an unknown file is a
    // plain-text 404. The rows also show the order of checks: an unknown browser is refused before
    // its path is read, and songs refuses activation (501) even with an empty path. Without an
    // arranger, well-formed browser requests get 503.
    const Case cases[] = {
        { "GET", "/api/feedback-state", "", 200, json, defaultFeedbackState },
        { "GET", "/api/connection-state", "", 200, json, "{\r\n  \"ok\": true,\r\n  \"activeConnection\": \"wifi\"\r\n}" },
        { "GET", "/api/feedback-state?x=1", "", 404, text, "Not found." },
        { "GET", "/nothing-here.js", "", 404, text, "Not found." },
        { "PUT", "/api/background", R"({"mode":"dark"})", 404, text, "Not found." },
        { "DELETE", "/api/control-configuration", "", 404, text, "Not found." },
        { "POST", "/api/feedback-state", "", 404, text, "Not found." },
        { "POST", "/api/tomber-debug/reset", "", 200, json, R"({"ok":true})" },

        { "POST", "/api/relative-cc", "not json", 400, json, R"({"ok":false,"error":"Invalid JSON."})" },
        { "POST", "/api/relative-cc", R"({"eventId":"e-1","channel":1,"controller":50,"delta":90})", 400, json, errorJson ("Invalid MIDI message value.") },

        { "POST", "/api/control-configuration", "null", 400, json, errorJson ("Invalid JSON.") },
        { "POST", "/api/control-configuration", R"({"operation":"LIST"})", 400, json, errorJson ("Unknown configuration operation.") },
        { "POST", "/api/control-configuration", R"({"operation":"get","id":"  "})", 400, json, errorJson ("Control identifier is required.") },
        { "POST", "/api/control-configuration", R"({"operation":"set","id":"<b>"})", 400, json, errorJson ("Invalid control identifier.") },

        { "POST", "/api/connection-mode", R"({"mode":"bluetooth"})", 400, json, errorJson ("Mode must be usb or wifi.") },
        { "POST", "/api/connection-mode", R"({"mode":"usb"})", 409, json, errorJson ("Connect a USB MIDI device before selecting USB MIDI.") },
        { "POST", "/api/native-usb-midi-state", R"({"state":true})", 400, json, errorJson ("USB MIDI state is required.") },
        { "POST", "/api/native-usb-midi-state", R"({"connected":true})", 200, json, R"({"ok":true,"activeConnection":"wifi"})" },
        { "POST", "/api/background", R"({"mode":"grey"})", 400, json, errorJson ("Background mode is required.") },
        { "POST", "/api/interface-settings", "[]", 400, json, errorJson ("Invalid interface settings.") },
        { "POST", "/api/interface-settings", R"({"setting":"momentum","enabled":"no"})", 400, json, errorJson ("Enabled must be a boolean.") },
        { "POST", "/api/interface-settings", R"({"setting":"layout","mode":"stretch"})", 400, json, errorJson ("Layout mode must be fit or fill.") },
        { "POST", "/api/interface-settings", R"({"setting":"tomberPanels","assignments":[]})", 400, json, errorJson ("Exactly three Tomber panel assignments are required.") },
        { "POST", "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["styles","pads","banks"]})", 400, json, errorJson ("Invalid Tomber browser assignment.") },
        { "POST", "/api/interface-settings", R"({"setting":"theme"})", 400, json, errorJson ("Unknown interface setting.") },

        { "POST", "/api/tomber-browser-path", R"({"browser":"Styles","path":"/Pop/"})", 400, json, errorJson ("Unknown Tomber browser.") },
        { "POST", "/api/tomber-browser-path", R"({"browser":"songs","path":""})", 400, json, errorJson ("Tomber browser path is empty.") },
        { "POST", "/api/tomber-browser-path", R"({"browser":"songs","path":"/Live/"})", 503, json, errorJson ("Tomber API is not connected.") },
        { "POST", "/api/tomber-activate", R"({"browser":"songs","path":""})", 501, json, errorJson ("Tomber does not expose file activation for this browser.") },
        { "POST", "/api/tomber-activate", R"({"browser":"styles","path":""})", 400, json, errorJson ("Tomber file path is empty.") },
        { "POST", "/api/tomber-activate", R"({"browser":"banks","path":"/Live.bnk"})", 503, json, errorJson ("Tomber API is not connected.") },
    };

    // SCOPED_TRACE labels each failure with its request, since one row can fail while the others
    // pass. answered separates a dropped connection from a wrong status.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.method) + " " + c.path + " " + c.body);
        const auto reply = test::requestProgramPage (c.method, c.path, c.body);
        EXPECT_TRUE (reply.answered);
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.contentType, c.contentType);
        EXPECT_EQ (reply.body.toStdString(), c.reply);
    }

    // The page and its icon come byte for byte from the embedded files.
    const auto page = test::requestProgramPage ("GET", "/");
    EXPECT_EQ (page.status, 200);
    EXPECT_EQ (page.contentType, "text/html; charset=utf-8");
    // The page is compared as text with the file in the source tree. The icon below is compared
    // through rawBody instead, because PNG bytes are not text.
    EXPECT_EQ (page.body, juce::File (juce::String (CORVANTA_SOURCE_DIR) + "/src/web/client/index.html").loadFileAsString());

    const auto icon = test::requestProgramPage ("GET", "/favicon.png");
    EXPECT_EQ (icon.contentType, "image/png");
    juce::MemoryBlock iconBytes;
    juce::File (juce::String (CORVANTA_SOURCE_DIR) + "/src/web/client/favicon.png").loadFileAsData (iconBytes);
    EXPECT_EQ (icon.rawBody, std::string ((const char*) iconBytes.getData(), iconBytes.getSize()));

    // The factory list of 73 controls, each written member by member.
    const auto list = test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"list"})");
    EXPECT_EQ (list.status, 200);
    // 73 is the length of the factory list. The exact body is then rebuilt with the same JSON
    // writer and the same revision, so member order and layout are checked along with the count.
    EXPECT_EQ (list.json()["controls"].size(), 73);
    EXPECT_EQ (list.body, web::makeControlListJson (settings::FactoryDefaults::getControls(), revision));

    // Nothing reached the arranger yet; its logs carry the null-origin permission.
    const auto browsers = test::requestProgramPage ("GET", "/api/tomber-browsers").json();
    // With no arranger the browsers route still answers, reporting no connection and a tempo of 0;
    // waitForArrangerTree treats that as not ready.
    EXPECT_EQ (browsers["connected"], juce::var (false));
    EXPECT_EQ (browsers["tempoBpm"], juce::var (0));

    const auto logs = test::requestProgramPage ("GET", "/api/tomber-debug");
    EXPECT_TRUE (logs.headers.contains ("Access-Control-Allow-Origin: null\r\n"));
    // Every log list is empty because nothing has been exchanged with the arranger yet.
    EXPECT_EQ (logs.body, "{\r\n  \"ok\": true,\r\n  \"received\": [],\r\n  \"browserReceived\": [],\r\n  \"sent\": []\r\n}");

    // Without a MIDI output the page's press is answered with the reason.
    TestWebSocketPage socket (pageServerPort);
    ASSERT_TRUE (socket.isOpen());
    // The fresh home selects no MIDI output, so the press cannot go out and the error comes back
    // to the sending page on its WebSocket.
    ASSERT_TRUE (socket.sendText (R"({"action":"note","eventId":"e2e-midi-1","controlId":"control-1","channel":1,"noteNumber":40,"pressed":true})"));
    EXPECT_EQ (socket.receiveText (patience), errorJson ("Select a MIDI output device before sending a message."));

    // terminate returns the program's exit code; 0 means it shut down cleanly after the test's
    // traffic.
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (BridgeEndToEnd, SettingsChangedThroughRestAreInTheFileAtOnceAndSurviveARestart)
{
    ASSERT_TRUE (startProgram());

    struct Case
    {
        const char* path;
        const char* body;
        const char* key;
        const char* storedValue;
    };

    // Each row is a request plus the key and raw text it must leave in the settings file. Modes
    // are stored as numbers (black as 2, fit as 0), switches as 0 or 1, and the panel assignments
    // as one comma-joined list.
    const Case cases[] = {
        { "/api/background", R"({"mode":"black"})", "backgroundMode", "2" },
        { "/api/interface-settings", R"({"setting":"slowFaders","enabled":false})", "webSlowFaders", "0" },
        { "/api/interface-settings", R"({"setting":"editMode","enabled":true})", "webEditMode", "1" },
        { "/api/interface-settings", R"({"setting":"layout","mode":"fit"})", "webLayoutMode", "0" },
        { "/api/interface-settings", R"({"setting":"hapticFeedback","enabled":false})", "hapticFeedbackEnabled", "0" },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["lyrics","banks","presets"]})", "webTomberPanelAssignments", "lyrics,banks,presets" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto reply = test::requestProgramPage ("POST", c.path, c.body);
        EXPECT_EQ (reply.status, 200);
        EXPECT_EQ (reply.body, R"({"ok":true})");
        // The file is read straight after the reply without waiting, so these routes must have
        // written it before they answer.
        EXPECT_EQ (ProgramLauncher::readSettingsFile (getSettingsFile())[c.key], c.storedValue);
    }

    const auto set = test::requestProgramPage ("POST", "/api/control-configuration",
                              R"({"operation":"set","id":"control-1","name":"Kick","messageType":"note","messageNumber":36,"midiChannel":10,"feedbackIntensity":60})");
    ASSERT_EQ (set.status, 200);
    // A control is stored under webControl. plus its identifier, as one value holding the whole
    // definition. Finding the name in that value shows the set reached the file.
    EXPECT_TRUE (ProgramLauncher::readSettingsFile (getSettingsFile())["webControl.control-1"].contains ("Kick"));

    // The mode is stored by the desktop side a moment after the reply.
    EXPECT_EQ (test::requestProgramPage ("POST", "/api/connection-mode", R"({"mode":"wifi"})").status, 200);
    // Wi-Fi is stored as 1; the USB test writes 2 to start in USB mode. The file is polled because
    // this value lands a moment after the 200.
    EXPECT_TRUE (test::waitFor ([&] { return ProgramLauncher::readSettingsFile (getSettingsFile())["controlConnectionMode"] == "1"; }, patience));

    const auto before = test::requestProgramPage ("GET", "/api/feedback-state");
    // Both snapshots are taken before terminate, so the replies after the restart have something
    // from this run to match.
    const auto controlBefore = test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"get","id":"control-1"})");
    EXPECT_EQ (program->terminate(), 0);

    ASSERT_TRUE (startProgram());
    const auto after = test::requestProgramPage ("GET", "/api/feedback-state");
    // Every member of the feedback state must come back exactly, apart from the revision that
    // withoutRevision cuts off.
    EXPECT_EQ (withoutRevision (after), withoutRevision (before));

    // A page still open from the run before finds the controls' revision above every one it knew.
    EXPECT_GT (test::controlMappingsRevisionIn (after), test::controlMappingsRevisionIn (before));
    // black and fit differ from the factory values in defaultFeedbackStateBeforeRevision, so they
    // show the file was read rather than the defaults kept.
    EXPECT_EQ (after.json()["backgroundMode"], juce::var ("black"));
    EXPECT_EQ (after.json()["layoutMode"], juce::var ("fit"));

    const auto control = test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"get","id":"control-1"})");
    // The whole control must come back unchanged, not only the name and channel checked next.
    EXPECT_EQ (withoutRevision (control), withoutRevision (controlBefore));
    EXPECT_EQ (control.json()["control"]["name"], juce::var ("Kick"));
    EXPECT_EQ (control.json()["control"]["midiChannel"], juce::var (10));

    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (BridgeEndToEnd, ArrangerFoldersAndFilesGoThroughTheRunningArranger)
{
    // Without echo the script sends its tree but ignores every request the program makes.
    FakeArrangerScript arranger (false);
    ASSERT_TRUE (arranger.started);
    ASSERT_TRUE (startProgram());

    // Waiting for the tree first keeps the requests below from reaching a program that has not yet
    // heard from the arranger.
    ASSERT_TRUE (waitForArrangerTree());
    const auto browsers = test::requestProgramPage ("GET", "/api/tomber-browsers").json();
    EXPECT_EQ (browsers["connected"], juce::var (true));
    EXPECT_EQ (browsers["tomberUnavailable"], juce::var (false));
    // The script's tree holds at least one style, and the listing is read from it.
    EXPECT_GT (browsers["styles"]["items"].size(), 0);

    // This arranger ignores requests: a folder is answered 409, an activation still 200.
    const auto folder = test::requestProgramPage ("POST", "/api/tomber-browser-path", R"({"browser":"styles","path":"/Pop/"})");
    EXPECT_EQ (folder.status, 409);
    EXPECT_EQ (folder.body.toStdString(), errorJson ("Tomber did not open this folder. This browser may currently be read-only."));

    const auto activation = test::requestProgramPage ("POST", "/api/tomber-activate", R"({"browser":"presets","path":"/Organ.prs"})");
    EXPECT_EQ (activation.status, 200);
    EXPECT_EQ (activation.json()["connected"], juce::var (true));

    const auto logs = test::requestProgramPage ("GET", "/api/tomber-debug").json();
    EXPECT_GE (logs["received"].size(), 1);
    // The folder request and the activation each left one entry in sent. received holds at least
    // what the script sent on connecting.
    EXPECT_EQ (logs["sent"].size(), 2);

    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (BridgeEndToEnd, AnArrangerThatFollowsRequestsOpensFoldersAndActivatesStylesForEveryPage)
{
    FakeArrangerScript arranger (true);
    ASSERT_TRUE (arranger.started);
    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (waitForArrangerTree());

    // Both pages are open before any request is made, so each one is owed both pushes.
    TestWebSocketPage page (pageServerPort);
    TestWebSocketPage otherPage (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    ASSERT_TRUE (otherPage.isOpen());

    const auto folder = test::requestProgramPage ("POST", "/api/tomber-browser-path", R"({"browser":"styles","path":"/Pop/"})");
    EXPECT_EQ (folder.status, 200);
    EXPECT_EQ (folder.json()["styles"]["currentDirectory"], juce::var ("/Pop/"));

    // The activation below must move the styles feedback revision by exactly one.
    const auto revisionBefore = (juce::int64) folder.json()["stylesFeedbackRevision"];
    const auto style = test::requestProgramPage ("POST", "/api/tomber-activate", R"({"browser":"styles","path":"/(071) Swing.sty"})");
    EXPECT_EQ (style.status, 200);
    EXPECT_EQ (style.json()["styles"]["activePath"], juce::var ("/(071) Swing.sty"));
    EXPECT_EQ ((juce::int64) style.json()["stylesFeedbackRevision"], revisionBefore + 1);

    // Each change the arranger reported reached both pages.
    const std::string push = "{\r\n  \"type\": \"tomber-state-changed\",\r\n  \"browserDataChanged\": true\r\n}";

    // Two pushes per page: one for the opened folder and one for the activated style. The second
    // page's pushes wait in its socket while the first page is read.
    for (auto* receiver : { &page, &otherPage })
    {
        EXPECT_EQ (receiver->receiveText (patience), push);
        EXPECT_EQ (receiver->receiveText (patience), push);
    }

    EXPECT_EQ (program->terminate(), 0);
}

//==============================================================================
namespace
{
/** A line written into a virtual input's pipe once the program reads it. */
bool writeToVirtualInput (const juce::File& pipe, const std::string& line)
{
    // Stays -1 until an open succeeds, so a wait that runs out never reaches the write.
    int handle = -1;

    // Opening for writing without a reader fails at once; the program opens its end at start.
    if (! test::waitFor ([&] { return (handle = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0; }, patience))
        return false;

    // A single write of the whole line; a partial write returns false. The handle is closed either
    // way.
    const auto written = ::write (handle, line.data(), line.size());
    ::close (handle);
    return written == (ssize_t) line.size();
}

// Runs the build that has virtual MIDI ports, which live in a fake-midi folder of the test's home.
// A device exists while its <name>.present file does; what the program sends it is logged as hex
// lines in <name>.out.log; what it receives is written into the <name>.in pipe.
class VirtualMidiEndToEnd : public BridgeEndToEnd
{
protected:
    void SetUp() override
    {
        BridgeEndToEnd::SetUp();
        ports = home.getChildFile ("fake-midi");
        ports.createDirectory();
    }

    // Creating the file makes the device present. Every test here calls this before the program
    // starts.
    void addDevice (const juce::String& identifier) { ports.getChildFile (identifier + ".present").create(); }

    // An absent log reads as an empty string, which the tests take to mean nothing has been sent
    // yet.
    juce::String outputLog (const juce::String& identifier) const { return ports.getChildFile (identifier + ".out.log").loadFileAsString(); }

    bool startVirtualProgram() { return startProgram (juce::File (CORVANTA_FAKE_MIDI_PROGRAM)); }

    juce::File ports;
};
} // namespace

TEST_F (VirtualMidiEndToEnd, APagesPressReachesTheArrangerAndItsFeedbackReachesThePage)
{
    addDevice ("arranger");

    juce::StringPairArray settings;
    settings.set ("midiInputDeviceIdentifier", "arranger");
    settings.set ("midiOutputDeviceIdentifier", "arranger");
    // The settings are written before the start, so the program opens the arranger's port for
    // input and output from its first moment.
    ASSERT_TRUE (ProgramLauncher::writeSettingsFile (getSettingsFile(), settings));

    ASSERT_TRUE (startVirtualProgram());

    TestWebSocketPage page (pageServerPort);
    TestWebSocketPage otherPage (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    ASSERT_TRUE (otherPage.isOpen());

    ASSERT_TRUE (page.sendText (R"({"action":"note","eventId":"e2e-midi-1","controlId":"control-1","channel":1,"noteNumber":40,"pressed":true})"));
    ASSERT_TRUE (test::waitFor ([&] { return outputLog ("arranger").isNotEmpty(); }, patience));
    // Note-on on channel 1 (0x90), note 40 (0x28), velocity 127 (0x7F): the press goes out at full
    // velocity.
    EXPECT_EQ (outputLog ("arranger"), "90 28 7F\n");
    // A command that went out gets no reply, so the page hears nothing.
    EXPECT_TRUE (page.receivesNothingFor (250));

    // The same event again over UDP, as a hosting app retries it: acknowledged, not sent twice.
    test::TestUdpClient app;
    // This datagram has the press's eventId, channel, note and velocity. The program acknowledges
    // it but sends nothing new, because the identifier was already used on the WebSocket.
    ASSERT_TRUE (app.send (udpPort, R"({"version":1,"type":"midi","eventId":"e2e-midi-1","controlId":"control-1","action":"note","channel":1,"number":40,"value":127})"));
    const auto acknowledgement = app.receive (patience);
    ASSERT_TRUE (acknowledgement.has_value());
    EXPECT_NE (acknowledgement->find ("\"accepted\": true"), std::string::npos);
    EXPECT_EQ (outputLog ("arranger"), "90 28 7F\n");

    // The tempo bar steps down by 3 through REST, once however often the request is repeated.
    const auto tempoStep = R"({"eventId":"e2e-midi-2","controlId":"cc-control-7","channel":1,"controllerNumber":7,"delta":-3})";
    EXPECT_EQ (test::requestProgramPage ("POST", "/api/relative-cc", tempoStep).body, R"({"ok":true})");
    EXPECT_EQ (test::requestProgramPage ("POST", "/api/relative-cc", tempoStep).body, R"({"ok":true})");
    // One line for two requests: controller 7 with 0x3D, which is 61, that is 64 minus the step of
    // 3.
    EXPECT_EQ (outputLog ("arranger"), "90 28 7F\nB0 07 3D\n");

    // The arranger lights control-1: every open page is told.
    ASSERT_TRUE (writeToVirtualInput (ports.getChildFile ("arranger.in"), "90 28 05\n"));
    // The arranger's note 40 at velocity 5 is feedback for control-1, which answers to note 40 on
    // channel 1.
    const std::string push = "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"control-1\",\r\n  \"velocity\": 5\r\n}";
    EXPECT_EQ (page.receiveText (patience), push);
    EXPECT_EQ (otherPage.receiveText (patience), push);

    // The feedback is also stored, so a page that loads later gets it through the REST state.
    EXPECT_TRUE (test::requestProgramPage ("GET", "/api/feedback-state").body.contains ("\"values\": [\r\n    {\r\n      \"id\": \"control-1\",\r\n      \"velocity\": 5\r\n    }\r\n  ]"));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (VirtualMidiEndToEnd, InUsbModeTheSurfaceAndTheArrangerTalkDirectlyAndPagesAreRefused)
{
    addDevice ("arranger");
    addDevice ("surface");

    juce::StringPairArray settings;
    settings.set ("midiInputDeviceIdentifier", "arranger");
    settings.set ("midiOutputDeviceIdentifier", "arranger");
    settings.set ("surfaceMidiInputDeviceIdentifier", "surface");
    settings.set ("surfaceMidiOutputDeviceIdentifier", "surface");
    // 2 selects USB mode; the arranger and the surface each have their own input and output
    // device.
    settings.set ("controlConnectionMode", "2");
    ASSERT_TRUE (ProgramLauncher::writeSettingsFile (getSettingsFile(), settings));

    ASSERT_TRUE (startVirtualProgram());
    // With the surface present and USB mode stored, the program reports usb.
    EXPECT_EQ (test::requestProgramPage ("GET", "/api/connection-state").body, "{\r\n  \"ok\": true,\r\n  \"activeConnection\": \"usb\"\r\n}");

    TestWebSocketPage page (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    ASSERT_TRUE (page.sendText (R"({"action":"cc","eventId":"e2e-midi-2","controlId":"cc-control-1","channel":1,"controllerNumber":65,"value":10})"));
    EXPECT_EQ (page.receiveText (patience), errorJson ("USB MIDI is active in Corvanta Bridge."));

    // A control change from the surface reaches the arranger byte for byte, with no page involved.
    ASSERT_TRUE (writeToVirtualInput (ports.getChildFile ("surface.in"), "B0 41 0A\n"));
    ASSERT_TRUE (test::waitFor ([&] { return outputLog ("arranger").isNotEmpty(); }, patience));
    EXPECT_EQ (outputLog ("arranger"), "B0 41 0A\n");

    ASSERT_TRUE (writeToVirtualInput (ports.getChildFile ("arranger.in"), "90 28 05\n"));
    ASSERT_TRUE (test::waitFor ([&] { return outputLog ("surface").isNotEmpty(); }, patience));
    // The arranger's note goes back to the surface unchanged.
    EXPECT_EQ (outputLog ("surface"), "90 28 05\n");
    // The page is still told of the arranger's note although its own commands are refused. Only
    // that a text arrives is checked here.
    EXPECT_TRUE (page.receiveText (patience).has_value());

    // Back to Wi-Fi from a page: the page's commands go out again.
    EXPECT_EQ (test::requestProgramPage ("POST", "/api/connection-mode", R"({"mode":"wifi"})").body, R"({"ok":true,"activeConnection":"wifi"})");
    // After the switch to Wi-Fi the page's command goes out, with value 11 shown as 0B.
    ASSERT_TRUE (page.sendText (R"({"action":"cc","eventId":"e2e-midi-3","controlId":"cc-control-1","channel":1,"controllerNumber":65,"value":11})"));
    ASSERT_TRUE (test::waitFor ([&] { return outputLog ("arranger").contains ("B0 41 0B"); }, patience));
    // The surface's earlier line stays first in the log.
    EXPECT_EQ (outputLog ("arranger"), "B0 41 0A\nB0 41 0B\n");

    EXPECT_EQ (program->terminate(), 0);
}

namespace
{
std::string noteCommand (const std::string& eventId, int number, bool pressed)
{
    // The text a page sends for a note on control-1, channel 1; pressed false is the release.
    return R"({"action":"note","eventId":")" + eventId + R"(","controlId":"control-1","channel":1,"noteNumber":)" + std::to_string (number)
         + R"(,"pressed":)" + (pressed ? "true" : "false") + "}";
}

/** What a page or app leaves held must end within this: a deadline, not a measurement. */
constexpr int releaseDeadline = 1000;

// Only an output device is chosen, and SetUp starts the program, so each test body begins with it
// running and sending to the arranger's port.
class HeldNotesEndToEnd : public VirtualMidiEndToEnd
{
protected:
    void SetUp() override
    {
        VirtualMidiEndToEnd::SetUp();
        addDevice ("arranger");

        juce::StringPairArray settings;
        settings.set ("midiOutputDeviceIdentifier", "arranger");
        ASSERT_TRUE (ProgramLauncher::writeSettingsFile (getSettingsFile(), settings));
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE (startVirtualProgram());
    }

    /** Sends a note and waits until it has reached the arranger's port, so that the log keeps
        the order the test played in. */
    bool play (TestWebSocketPage& page, const std::string& eventId, int number, bool pressed)
    {
        // The expected log is taken before sending, and waitFor wants it exactly, so no other line
        // may slip in. For example, with "90 3C 7F\n" logged, play (page, id, 62, true) waits for
        // "90 3C 7F\n90 3E 7F\n".
        const auto expected = outputLog ("arranger") + note (number, pressed);
        return page.sendText (noteCommand (eventId, number, pressed))
            && test::waitFor ([&] { return outputLog ("arranger") == expected; }, patience);
    }

    /** True when the arranger's port is sent nothing more for a quarter of a second. */
    bool staysAsItIs (const juce::String& log)
    {
        // waitFor succeeds as soon as the log differs, so the negation is true only when 250 ms
        // pass with the log equal to the one given. A log that already differs gives false at
        // once.
        return ! test::waitFor ([&] { return outputLog ("arranger") != log; }, 250);
    }

    static juce::String note (int number, bool pressed)
    {
        // Note-on 0x90 at 127 or note-off 0x80 at 0, with the number in two upper-case hex digits.
        // note (60, false) gives "80 3C 00\n" and note (5, true) gives "90 05 7F\n".
        return juce::String (pressed ? "90 " : "80 ") + juce::String::toHexString (number).toUpperCase().paddedLeft ('0', 2)
             + (pressed ? " 7F\n" : " 00\n");
    }
};
} // namespace

TEST_F (HeldNotesEndToEnd, APageCutOffWithoutACloseFrameEndsItsHeldNotesAndNoOtherPagesNotes)
{
    TestWebSocketPage cutOff (pageServerPort), holding (pageServerPort), tidy (pageServerPort);
    ASSERT_TRUE (cutOff.isOpen() && holding.isOpen() && tidy.isOpen());

    // The notes are played one at a time through play, so the log keeps this order: 60 and 62 from
    // cutOff, 64 from holding, then 65 pressed and released by tidy.
    ASSERT_TRUE (play (cutOff, "cut-60", 60, true));
    ASSERT_TRUE (play (cutOff, "cut-62", 62, true));
    ASSERT_TRUE (play (holding, "holding-64", 64, true));
    ASSERT_TRUE (play (tidy, "tidy-65", 65, true));
    ASSERT_TRUE (play (tidy, "tidy-65-off", 65, false));
    const auto played = outputLog ("arranger");

    // The page that ended its own note leaves: nothing more. The other drops off the network.
    tidy.close();
    // closeWithReset drops the connection with no close frame, as a device that left the network
    // would.
    cutOff.closeWithReset();

    // Only cutOff's two notes are released, in the order they were pressed. tidy's 65 was already
    // off, and holding's 64 is still held.
    const auto released = played + note (60, false) + note (62, false);
    EXPECT_TRUE (test::waitFor ([&] { return outputLog ("arranger") == released; }, releaseDeadline)) << outputLog ("arranger");
    EXPECT_TRUE (staysAsItIs (released));

    // The page that stays still holds its note, and ends it itself.
    ASSERT_TRUE (play (holding, "holding-64-off", 64, false));
    holding.close();
    // Closing after its own release adds no second note-off.
    EXPECT_TRUE (staysAsItIs (released + note (64, false)));

    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (HeldNotesEndToEnd, AHostingAppsDatagramNoteEndsWhenItsSessionIsCutOff)
{
    TestWebSocketPage hosted (pageServerPort);
    ASSERT_TRUE (hosted.isOpen());
    ASSERT_TRUE (hosted.sendText (R"({"action":"native-session"})"));
    // This registers the connection as the hosting app's session, which the app's later datagram
    // notes are tied to.
    ASSERT_EQ (hosted.receiveText (patience), R"({"ok":true,"nativeSession":true})");

    test::TestUdpClient app;
    ASSERT_TRUE (app.send (udpPort, R"({"version":1,"type":"midi","eventId":"app-60","controlId":"control-1","action":"note","channel":1,"number":60,"value":127})"));
    const auto acknowledgement = app.receive (patience);
    ASSERT_TRUE (acknowledgement.has_value());
    EXPECT_NE (acknowledgement->find ("\"accepted\": true"), std::string::npos);
    // The datagram's value of 127 plays note 60 at full velocity.
    ASSERT_TRUE (test::waitFor ([&] { return outputLog ("arranger") == note (60, true); }, patience));

    hosted.closeWithReset();
    // Resetting the session ends the datagram's note within releaseDeadline, although the note
    // never travelled over the WebSocket.
    EXPECT_TRUE (test::waitFor ([&] { return outputLog ("arranger") == note (60, true) + note (60, false); }, releaseDeadline))
        << outputLog ("arranger");

    EXPECT_EQ (program->terminate(), 0);
}

TEST (ProgramBuild, OnlyTheEndToEndBuildHasVirtualMidiPorts)
{
    const auto containsVirtualPorts = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        // The virtual ports write .out.log files, so that suffix among a program's bytes marks the
        // virtual build. A file that cannot be read counts as having no virtual ports.
        return file.loadFileAsData (bytes) && std::string ((const char*) bytes.getData(), bytes.getSize()).find (".out.log") != std::string::npos;
    };

    EXPECT_FALSE (containsVirtualPorts (ProgramLauncher::getProgramFile()));
    EXPECT_TRUE (containsVirtualPorts (juce::File (CORVANTA_FAKE_MIDI_PROGRAM)));
}
