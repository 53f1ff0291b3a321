/*
 * Checks the factory settings file and the parser behind FactoryDefaults. The generator tool's
 * output must match the committed resources/Tomber.corvanta byte for byte, and that file's size,
 * line endings, opening text and closing text are fixed. The shipped controls and appearance
 * values are compared against values written out by hand. Small XML texts built through parseText
 * and its two wrappers probe how parse treats unreadable input, out-of-range numbers, switch text,
 * control elements and tag case. The generator target must be built first, and file paths come
 * from the CORVANTA_SOURCE_DIR and CORVANTA_BINARY_DIR macros.
 */
#include "settings/FactoryDefaults.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using namespace corvanta::settings;

namespace
{
// The committed copy inside the source tree, not a file in the build folder.
juce::File committedFactoryFile()
{
    return juce::File (CORVANTA_SOURCE_DIR).getChildFile ("resources/Tomber.corvanta");
}

// Passes the UTF-8 byte count rather than the character count, so text with non-ASCII characters
// is handed over whole.
FactoryDefaults parseText (const juce::String& text)
{
    return FactoryDefaults::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Wraps the attributes in one APPEARANCE element under a version 2 root. Empty attributes give an
// element with nothing set.
FactoryDefaults parseWithAppearance (const juce::String& attributes)
{
    return parseText ("<CORVANTA_SETTINGS version=\"2\"><APPEARANCE " + attributes + "/></CORVANTA_SETTINGS>");
}

// Returns only the parsed controls, in the order parse kept them.
std::vector<ControlDefinition> parseControls (const juce::String& controlElements)
{
    return parseText ("<CORVANTA_SETTINGS version=\"2\"><WEB_CONTROLS>" + controlElements + "</WEB_CONTROLS></CORVANTA_SETTINGS>").controls;
}

// One row of the shipped table. The test copies it into a ControlDefinition field by field, and
// channel is always set to 1, so it has no column.
struct ExpectedControl
{
    const char* identifier;
    const char* name; // UTF-8
    ControlMessageType type;
    // In order: the control number, then the primary, decrease and increase colour velocities, the
    // feedback intensity, the speed and the press note number.
    int number, primary, decrease, increase, intensity, speed, pressNote;
    bool reverse;
};

// Short names so each table row fits on one line.
constexpr auto note = ControlMessageType::note;
constexpr auto cc = ControlMessageType::cc;

// The shipped mapping, written out in full so that a slip in the generator's runs shows here.
const ExpectedControl shippedControls[] = {
    { "control-1", "User 1", note, 40, 0, 127, 1, 100, 100, 115, false },
    { "control-2", "User 2", note, 41, 0, 127, 1, 100, 100, 115, false },
    { "control-3", "User 3", note, 42, 0, 127, 1, 75, 100, 115, false },
    { "control-4", "User 4", note, 43, 0, 127, 1, 75, 100, 115, false },
    { "control-5", "Left", note, 44, 0, 127, 1, 100, 100, 115, false },
    { "control-6", "Right 1", note, 45, 0, 127, 1, 100, 100, 115, false },
    { "control-7", "Right 2", note, 46, 0, 127, 1, 100, 100, 115, false },
    { "control-8", "Right 3", note, 47, 0, 127, 1, 100, 100, 115, false },
    { "control-9", "SM 1", note, 48, 0, 127, 1, 75, 100, 115, false },
    { "control-10", "SM 2", note, 49, 0, 127, 1, 75, 100, 115, false },
    { "control-11", "SM 3", note, 50, 0, 127, 1, 75, 100, 115, false },
    { "control-12", "SM 4", note, 51, 0, 127, 1, 75, 100, 115, false },
    { "control-13", "Pad 1", note, 52, 0, 127, 1, 75, 100, 115, false },
    { "control-14", "Pad 2", note, 53, 0, 127, 1, 75, 100, 115, false },
    { "control-15", "Pad 3", note, 54, 0, 127, 1, 75, 100, 115, false },
    { "control-16", "Pad 4", note, 55, 0, 127, 1, 75, 100, 115, false },
    { "control-17", "BM 1", note, 60, 0, 127, 1, 75, 100, 115, false },
    { "control-18", "BM 2", note, 61, 0, 127, 1, 75, 100, 115, false },
    { "control-19", "BM 3", note, 62, 0, 127, 1, 75, 100, 115, false },
    { "control-20", "BM 4", note, 63, 0, 127, 1, 75, 100, 115, false },
    { "control-21", "BM 5", note, 64, 0, 127, 1, 75, 100, 115, false },
    { "control-22", "BM 6", note, 65, 0, 127, 1, 75, 100, 115, false },
    { "control-23", "BM 7", note, 66, 0, 127, 1, 75, 100, 115, false },
    { "control-24", "BM 8", note, 67, 0, 127, 1, 75, 100, 115, false },
    { "control-25", "BM 9", note, 68, 0, 127, 1, 75, 100, 115, false },
    { "control-26", "BM 10", note, 69, 0, 127, 1, 75, 100, 115, false },
    { "control-27", "BM 11", note, 70, 0, 127, 1, 75, 100, 115, false },
    { "control-28", "BM 12", note, 71, 0, 127, 1, 75, 100, 115, false },
    { "control-29", "BM 13", note, 72, 0, 127, 1, 75, 100, 115, false },
    { "control-30", "BM 14", note, 73, 0, 127, 1, 75, 100, 115, false },
    { "control-31", "BM 15", note, 74, 0, 127, 1, 75, 100, 115, false },
    { "control-32", "BM 16", note, 75, 0, 127, 1, 75, 100, 115, false },
    { "control-33", "Arranger", note, 30, 0, 127, 1, 75, 100, 115, false },
    { "control-34", "Manual ↓  ↓ Bass", note, 31, 0, 127, 1, 75, 100, 115, false },
    { "control-35", "Half Bar ↓  ↓ Fill", note, 32, 0, 127, 1, 75, 100, 115, false },
    { "control-36", "Synchro ↓  ↓ Stop", note, 33, 0, 127, 1, 50, 100, 115, false },
    { "control-37", "Synchro ↓  ↓ Start", note, 34, 0, 127, 1, 50, 100, 115, false },
    { "control-38", "Play ↓  ↓ Stop", note, 35, 0, 127, 1, 75, 100, 115, false },
    { "control-39", "Octave  ↓ +", note, 37, 0, 127, 1, 50, 100, 115, false },
    { "control-40", "Octave  ↓ -", note, 36, 0, 127, 1, 50, 100, 115, false },
    { "control-41", "Transpose ↓   +", note, 39, 0, 127, 1, 50, 100, 115, false },
    { "control-42", "Transpose ↓   -", note, 38, 0, 127, 1, 50, 100, 115, false },
    { "control-43", "Intro 1", note, 10, 0, 127, 1, 75, 100, 115, false },
    { "control-44", "Intro 2", note, 11, 0, 127, 1, 75, 100, 115, false },
    { "control-45", "Intro 3", note, 12, 0, 127, 1, 75, 100, 115, false },
    { "control-46", "Fill 1", note, 18, 0, 127, 1, 75, 100, 115, false },
    { "control-47", "Fill 2", note, 19, 0, 127, 1, 75, 100, 115, false },
    { "control-48", "Fill 3", note, 20, 0, 127, 1, 75, 100, 115, false },
    { "control-49", "Fill 4", note, 21, 0, 127, 1, 75, 100, 115, false },
    { "control-50", "Break", note, 17, 0, 127, 1, 75, 100, 115, false },
    { "control-51", "Main 1", note, 13, 0, 127, 1, 75, 100, 115, false },
    { "control-52", "Main 2", note, 14, 0, 127, 1, 75, 100, 115, false },
    { "control-53", "Main 3", note, 15, 0, 127, 1, 75, 100, 115, false },
    { "control-54", "Main 4", note, 16, 0, 127, 1, 75, 100, 115, false },
    { "control-55", "Ending 1", note, 22, 0, 127, 1, 75, 100, 115, false },
    { "control-56", "Ending 2", note, 23, 0, 127, 1, 75, 100, 115, false },
    { "control-57", "Ending 3", note, 24, 0, 127, 1, 75, 100, 115, false },
    { "reset-tap-tempo", "Tap ↓  ↓ Reset", note, 90, 0, 127, 1, 100, 100, 115, false },
    { "cc-control-1", "Fader 5", cc, 65, 0, 127, 1, 50, 100, 115, false },
    { "cc-control-2", "Knob 3", cc, 60, 0, 127, 1, 35, 10, 83, false },
    { "cc-control-3", "Knob 4", cc, 84, 0, 127, 1, 35, 20, 115, false },
    { "cc-control-4", "Knob 1", cc, 81, 0, 127, 1, 35, 20, 115, false },
    { "cc-control-5", "Knob 2", cc, 82, 0, 127, 1, 35, 20, 115, false },
    { "cc-control-6", "Fader 6", cc, 66, 0, 127, 1, 50, 100, 115, false },
    { "cc-control-7", "Tempo", cc, 50, 0, 80, 1, 50, 50, 110, true },
    { "cc-control-15", "Master", cc, 70, 127, 127, 1, 100, 100, 115, false },
    { "cc-control-14", "Fader 1", cc, 61, 0, 127, 1, 100, 100, 115, false },
    { "cc-control-12", "Fader 2", cc, 62, 0, 127, 1, 100, 100, 115, false },
    { "cc-control-10", "Fader 3", cc, 63, 0, 127, 1, 100, 100, 115, false },
    { "cc-control-8", "Fader 4", cc, 64, 0, 127, 1, 100, 100, 115, false },
    { "cc-control-9", "Pads", cc, 67, 110, 127, 1, 50, 100, 115, false },
    { "cc-control-11", "Style", cc, 68, 77, 127, 1, 50, 100, 115, false },
    { "cc-control-13", "Melody", cc, 69, 55, 127, 1, 50, 100, 115, false },
};
} // namespace

// Runs the built generator into a temporary file and requires its bytes to equal the committed
// file, so changing either one without the other fails here.
TEST (FactoryDefaults, GeneratorStillWritesTheCommittedFile)
{
    const auto generator = juce::File (CORVANTA_BINARY_DIR).getChildFile ("tools/corvanta_factory_settings");
    ASSERT_TRUE (generator.existsAsFile()) << "build the corvanta_factory_settings target first";

    juce::TemporaryFile output ("corvanta");
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { generator.getFullPathName(), output.getFile().getFullPathName() }));
    // Reads the output until the process ends, so the exit code below is final.
    process.readAllProcessOutput();
    ASSERT_EQ (process.getExitCode(), 0u);

    juce::MemoryBlock generated, committed;
    ASSERT_TRUE (output.getFile().loadFileAsData (generated));
    ASSERT_TRUE (committedFactoryFile().loadFileAsData (committed));
    // MemoryBlock equality compares every byte, so even a differing line ending or trailing
    // newline fails.
    EXPECT_TRUE (generated == committed) << "resources/Tomber.corvanta differs from the generator's output";
}

TEST (FactoryDefaults, CommittedFileIsTheFrameworkLayoutWithLineFeeds)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (committedFactoryFile().loadFileAsData (bytes));
    const auto text = bytes.toString();

    // The exact byte count of the committed file, so any edit that changes its length fails.
    EXPECT_EQ (bytes.getSize(), 20178u);
    // The file must use line feeds only; a carriage return anywhere fails.
    EXPECT_FALSE (text.containsChar ('\r'));
    // The declaration, a blank line, the version 2 root, then the first APPEARANCE attributes with
    // the aligned indent of their continuation line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<CORVANTA_SETTINGS version=\"2\">\n"
                                  "  <APPEARANCE paletteVelocity=\"7\" globalIntensity=\"100\" hapticIntensity=\"100\"\n"
                                  "              hapticFeedbackEnabled=\"1\" visualFeedbackIntensity=\"30\""));
    // The arrow in this name is stored as a numeric character reference, not as raw UTF-8 bytes.
    EXPECT_TRUE (text.contains ("name=\"Manual &#8595;  &#8595; Bass\""));
    EXPECT_TRUE (text.endsWith ("</WEB_INTERFACE>\n</CORVANTA_SETTINGS>\n"));
}

TEST (FactoryDefaults, ShippedControlsAreTheSeventyThreeInOrder)
{
    const auto controls = FactoryDefaults::getControls();
    // The table's length is the expected count of 73 rows, so an extra or missing control stops
    // the test before any row is compared.
    ASSERT_EQ (controls.size(), std::size (shippedControls));

    // Rows are compared by position, so order is part of the check. The cc rows, for example, run
    // 7, 15, 14, 12, 10, 8 rather than by number.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& expected = shippedControls[i];
        // Adds the identifier to every failure message from this iteration.
        SCOPED_TRACE (expected.identifier);

        // The table's UTF-8 text is decoded explicitly, so the arrow names compare as the same
        // characters the parser produced.
        ControlDefinition definition (expected.identifier, juce::String (juce::CharPointer_UTF8 (expected.name)));
        definition.type = expected.type;
        definition.number = expected.number;
        definition.channel = 1;
        definition.primaryColourVelocity = expected.primary;
        definition.decreaseColourVelocity = expected.decrease;
        definition.increaseColourVelocity = expected.increase;
        definition.feedbackIntensity = expected.intensity;
        definition.speed = expected.speed;
        definition.pressNoteNumber = expected.pressNote;
        definition.reverseDirection = expected.reverse;

        // Compares whole definitions, so every field not set above must also equal
        // ControlDefinition's own default.
        EXPECT_EQ (controls[i], definition) << controls[i].name;
    }
}

TEST (FactoryDefaults, ShippedAppearanceValues)
{
    // The first five values match the attributes checked at the start of the committed file.
    EXPECT_EQ (FactoryDefaults::getFeedbackPaletteVelocity(), 7);
    EXPECT_EQ (FactoryDefaults::getOverallFeedbackIntensity(), 100);
    EXPECT_EQ (FactoryDefaults::getHapticIntensity(), 100);
    EXPECT_TRUE (FactoryDefaults::getHapticFeedbackEnabled());
    EXPECT_EQ (FactoryDefaults::getVisualFeedbackIntensity(), 30);
    EXPECT_FALSE (FactoryDefaults::getVisualFeedbackEnabled());
    EXPECT_EQ (FactoryDefaults::getVisualFeedbackLengthMs(), 20);
    EXPECT_FALSE (FactoryDefaults::getVisualFeedbackButtons());
    EXPECT_TRUE (FactoryDefaults::getVisualFeedbackKnobs());
    EXPECT_FALSE (FactoryDefaults::getVisualFeedbackFaders());
    EXPECT_FALSE (FactoryDefaults::getVisualFeedbackBar());
}

TEST (FactoryDefaults, GetControlMatchesTheIdentifierExactly)
{
    // The second argument is only a fallback name. For a known identifier the shipped name wins,
    // so "unused" never appears.
    const auto tempo = FactoryDefaults::getControl ("cc-control-7", "unused");
    EXPECT_EQ (tempo.name, "Tempo");
    EXPECT_TRUE (tempo.reverseDirection);

    // Matching is case-sensitive. The upper-case identifier counts as unknown and yields a plain
    // definition with the given identifier and name.
    EXPECT_EQ (FactoryDefaults::getControl ("CC-CONTROL-7", "Shouted"), ControlDefinition ("CC-CONTROL-7", "Shouted"));
    EXPECT_EQ (FactoryDefaults::getControl ("unknown", "Mine"), ControlDefinition ("unknown", "Mine"));
}

TEST (FactoryDefaults, UnreadableFilesLeaveTheBuiltInFallbacks)
{
    // Empty text, text that is not XML, a wrong root tag and an element that is never closed each
    // count as unreadable.
    const juce::String texts[] = {
        "",
        "not xml at all",
        "<SETTINGS version=\"2\"><APPEARANCE paletteVelocity=\"7\"/></SETTINGS>",
        "<CORVANTA_SETTINGS version=\"2\"><APPEARANCE paletteVelocity=\"7\">",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto defaults = parseText (text);
        EXPECT_TRUE (defaults.controls.empty());
        // These fallbacks differ from those for a readable but empty APPEARANCE element: here the
        // visual length stays 0, while the readable element's length is clamped up to 10.
        EXPECT_EQ (defaults.feedbackPaletteVelocity, 127);
        EXPECT_EQ (defaults.overallFeedbackIntensity, 100);
        EXPECT_EQ (defaults.hapticIntensity, 100);
        EXPECT_TRUE (defaults.hapticFeedbackEnabled);
        EXPECT_EQ (defaults.visualFeedbackIntensity, 0);
        EXPECT_FALSE (defaults.visualFeedbackEnabled);
        EXPECT_EQ (defaults.visualFeedbackLengthMs, 0);
        EXPECT_FALSE (defaults.visualFeedbackButtons || defaults.visualFeedbackKnobs || defaults.visualFeedbackFaders || defaults.visualFeedbackBar);
    }

    // A null buffer with zero length is treated as unreadable as well.
    EXPECT_TRUE (FactoryDefaults::parse (nullptr, 0).controls.empty());
}

TEST (FactoryDefaults, AppearanceValuesAreAlwaysClamped)
{
    struct Case
    {
        const char* attributes;
        int paletteVelocity;
        int overallIntensity;
        int visualLength;
    };

    // Each row traces a clamp. A length of 5 rises to 10 and 250 falls to 100, so the length stays
    // within 10 to 100. A palette of -4 becomes 0, and a number too large for int becomes 127. An
    // intensity of 101 becomes 100, and a hugely negative one becomes 0. " 12abc" keeps its
    // leading 12, and "x" reads as 0.
    const Case cases[] = {
        { "", 127, 100, 10 },
        { "visualFeedbackLengthMs=\"5\"", 127, 100, 10 },
        { "visualFeedbackLengthMs=\"250\"", 127, 100, 100 },
        { "paletteVelocity=\"-4\" globalIntensity=\"101\"", 0, 100, 10 },
        { "paletteVelocity=\"99999999999\" globalIntensity=\"-99999999999\"", 127, 0, 10 },
        { "paletteVelocity=\" 12abc\" globalIntensity=\"x\"", 12, 0, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto defaults = parseWithAppearance (c.attributes);
        EXPECT_EQ (defaults.feedbackPaletteVelocity, c.paletteVelocity);
        EXPECT_EQ (defaults.overallFeedbackIntensity, c.overallIntensity);
        EXPECT_EQ (defaults.visualFeedbackLengthMs, c.visualLength);
    }

    // Switch text is trimmed before it is read. " no" turns haptic feedback off even though it is
    // on by default, "  Yes" with a capital and "true" turn switches on, and "0" turns knobs off.
    const auto switches = parseWithAppearance ("hapticFeedbackEnabled=\" no\" visualFeedbackEnabled=\"  Yes\" visualFeedbackBar=\"true\" visualFeedbackKnobs=\"0\"");
    EXPECT_FALSE (switches.hapticFeedbackEnabled);
    EXPECT_TRUE (switches.visualFeedbackEnabled);
    EXPECT_TRUE (switches.visualFeedbackBar);
    EXPECT_FALSE (switches.visualFeedbackKnobs);
}

TEST (FactoryDefaults, ControlElementsAreReadWithDefaultsAndClamps)
{
    // Of six elements, three are kept. The blank identifier, the missing identifier and the OTHER
    // tag are dropped, while the lower-case control tag is still read.
    const auto controls = parseControls (
        "<CONTROL identifier=\"   \" name=\"skipped\"/>"
        "<CONTROL name=\"no identifier\"/>"
        "<OTHER identifier=\"other\"/>"
        "<CONTROL identifier=\" a \" name=\" Spaced \" channel=\"0\" reverseDirection=\"1\"/>"
        "<control identifier=\"b\" type=\"CC\" number=\"300\" speed=\"3\" channel=\"40\" feedbackIntensity=\"-1\"/>"
        "<CONTROL identifier=\"cc-control-7\" type=\"cc\" reverseDirection=\"yes\"/>");

    ASSERT_EQ (controls.size(), 3u);

    // The identifier is trimmed to "a" but the name keeps its spaces. Despite channel 0 and
    // reverseDirection 1, the result equals a definition built from just those two values.
    ControlDefinition a ("a", " Spaced ");
    EXPECT_EQ (controls[0], a);

    EXPECT_EQ (controls[1].identifier, "b");
    // A type of "CC" in capitals is not read as cc, so it stays note, unlike "cc" on the last
    // element.
    EXPECT_EQ (controls[1].type, ControlMessageType::note);
    // Clamped: number 300 falls to 127, speed 3 rises to 10, channel 40 falls to 16 and intensity
    // -1 rises to 0.
    EXPECT_EQ (controls[1].number, 127);
    EXPECT_EQ (controls[1].speed, 10);
    EXPECT_EQ (controls[1].channel, 16);
    EXPECT_EQ (controls[1].feedbackIntensity, 0);

    EXPECT_EQ (controls[2].type, ControlMessageType::cc);
    // reverseDirection "yes" is read as on for this cc control.
    EXPECT_TRUE (controls[2].reverseDirection);
}

TEST (FactoryDefaults, RootTagInAnyCaseIsAccepted)
{
    // The root, APPEARANCE and WEB_CONTROLS tags are all lower case and there is no version
    // attribute, yet both the palette value and the one control must be read.
    const auto defaults = parseText ("<corvanta_settings><appearance paletteVelocity=\"9\"/>"
                                     "<web_controls><CONTROL identifier=\"x\"/></web_controls></corvanta_settings>");
    EXPECT_EQ (defaults.feedbackPaletteVelocity, 9);
    EXPECT_EQ (defaults.controls.size(), 1u);
}
