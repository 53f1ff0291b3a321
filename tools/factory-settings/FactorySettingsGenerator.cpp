// Writes the factory settings file that the program embeds (resources/Tomber.corvanta):
// the default feedback appearance, the 73 default controls and the page settings, laid out
// by the framework's XML writer with LF line breaks.
//
// Usage: corvanta_factory_settings <output file>
//
// The committed file is this program's output; a settings test runs it again and compares
// the bytes, so change the tables here and regenerate rather than editing the file by hand.

#include "ResourceGenerator.h"

#include <vector>

namespace
{
// Built once from a single character code; withArrows swaps it in for each "|" in a control name.
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2193);

// One button-type control; identifier is "control-N" in creation order, or the fixed
// "reset-tap-tempo", and number is the note it answers to.
struct NoteControl
{
    juce::String identifier;
    juce::String name;
    int number;
    int feedbackIntensity;
};

// index only forms the identifier "cc-control-<index>", so it is independent of both the array
// position and the controller number.
struct CcControl
{
    int index;
    const char* name;
    int number;
    int primaryColourVelocity;
    int decreaseColourVelocity;
    int increaseColourVelocity;
    int feedbackIntensity;
    int speed;
    int pressNoteNumber;
};

juce::String withArrows (const char* pattern)
{
    // "|" stands for the line-break arrow, which the page shows as a new line.
    return juce::String (pattern).replace ("|", arrow);
}

// The shared index counter advances on every addRun and addOne call. Identifiers therefore follow
// call order, not note order: 57 numbered controls (control-1 to control-57) plus reset-tap-tempo,
// 58 in all.
std::vector<NoteControl> makeNoteControls()
{
    std::vector<NoteControl> controls;
    int index = 1;

    // Example: addRun ("User ", 3, 2, 42, 75) after control-2 adds "User 3" on note 42 as
    // control-3 and "User 4" on note 43 as control-4, both with intensity 75.
    const auto addRun = [&] (const juce::String& prefix, int firstNameNumber, int count, int firstNote, int intensity)
    {
        for (int i = 0; i < count; ++i)
            controls.push_back ({ "control-" + juce::String (index++), prefix + juce::String (firstNameNumber + i), firstNote + i, intensity });
    };

    const auto addOne = [&] (const juce::String& name, int note, int intensity)
    {
        controls.push_back ({ "control-" + juce::String (index++), name, note, intensity });
    };

    // Reordering or inserting calls here renumbers every later identifier and changes the
    // generated bytes.
    addRun ("User ", 1, 2, 40, 100);
    addRun ("User ", 3, 2, 42, 75);
    addOne ("Left", 44, 100);
    addRun ("Right ", 1, 3, 45, 100);
    addRun ("SM ", 1, 4, 48, 75);
    addRun ("Pad ", 1, 4, 52, 75);
    addRun ("BM ", 1, 16, 60, 75);
    addOne ("Arranger", 30, 75);
    // Two "|" marks here, so the name gets two arrows around an empty segment.
    addOne (withArrows ("Manual |  | Bass"), 31, 75);
    addOne (withArrows ("Half Bar |  | Fill"), 32, 75);
    addOne (withArrows ("Synchro |  | Stop"), 33, 50);
    addOne (withArrows ("Synchro |  | Start"), 34, 50);
    addOne (withArrows ("Play |  | Stop"), 35, 75);
    addOne (withArrows ("Octave  | +"), 37, 50);
    addOne (withArrows ("Octave  | -"), 36, 50);
    addOne (withArrows ("Transpose |   +"), 39, 50);
    addOne (withArrows ("Transpose |   -"), 38, 50);
    addRun ("Intro ", 1, 3, 10, 75);
    addRun ("Fill ", 1, 4, 18, 75);
    addOne ("Break", 17, 75);
    // Main comes after Fill and Break even though its notes (13 to 16) are lower, so its
    // identifiers are control-50 to control-53.
    addRun ("Main ", 1, 4, 13, 75);
    addRun ("Ending ", 1, 3, 22, 75);

    // Pushed directly rather than through addOne, so it does not consume a number from the
    // counter.
    controls.push_back ({ "reset-tap-tempo", withArrows ("Tap |  | Reset"), 90, 100 });
    return controls;
}

// In the order the page's editor lists them, which is not numeric after the tempo bar.
const CcControl ccControls[] = {
    { 1, "Fader 5", 65, 0, 127, 1, 50, 100, 115 },
    { 2, "Knob 3", 60, 0, 127, 1, 35, 10, 83 },
    { 3, "Knob 4", 84, 0, 127, 1, 35, 20, 115 },
    { 4, "Knob 1", 81, 0, 127, 1, 35, 20, 115 },
    { 5, "Knob 2", 82, 0, 127, 1, 35, 20, 115 },
    { 6, "Fader 6", 66, 0, 127, 1, 50, 100, 115 },
    { 7, "Tempo", 50, 0, 80, 1, 50, 50, 110 },
    { 15, "Master", 70, 127, 127, 1, 100, 100, 115 },
    { 14, "Fader 1", 61, 0, 127, 1, 100, 100, 115 },
    { 12, "Fader 2", 62, 0, 127, 1, 100, 100, 115 },
    { 10, "Fader 3", 63, 0, 127, 1, 100, 100, 115 },
    { 8, "Fader 4", 64, 0, 127, 1, 100, 100, 115 },
    { 9, "Pads", 67, 110, 127, 1, 50, 100, 115 },
    { 11, "Style", 68, 77, 127, 1, 50, 100, 115 },
    { 13, "Melody", 69, 55, 127, 1, 50, 100, 115 },
};

// Attributes are written in the order set here, and the byte comparison depends on that order. The
// channel is fixed at 1 for every control.
void addControl (juce::XmlElement& parent, const juce::String& identifier, const juce::String& name, const char* type,
                 int number, int primary, int decrease, int increase, int intensity, int speed, int pressNote)
{
    auto* control = parent.createNewChildElement ("CONTROL");
    control->setAttribute ("identifier", identifier);
    control->setAttribute ("name", name);
    control->setAttribute ("type", type);
    control->setAttribute ("number", number);
    control->setAttribute ("channel", 1);
    control->setAttribute ("primaryColourVelocity", primary);
    control->setAttribute ("decreaseColourVelocity", decrease);
    control->setAttribute ("increaseColourVelocity", increase);
    control->setAttribute ("feedbackIntensity", intensity);
    control->setAttribute ("speed", speed);
    control->setAttribute ("pressNoteNumber", pressNote);

    // Only the Tempo entry in ccControls has index 7. Note controls use the "control-" prefix, so
    // they never match.
    if (identifier == "cc-control-7")
        control->setAttribute ("reverseDirection", 1);
}

// Children are written in the order APPEARANCE, WEB_CONTROLS, WEB_INTERFACE. The 58 note controls
// precede the 15 cc controls, giving the 73 controls.
std::unique_ptr<juce::XmlElement> makeDocument()
{
    auto root = std::make_unique<juce::XmlElement> ("CORVANTA_SETTINGS");
    root->setAttribute ("version", 2);

    auto* appearance = root->createNewChildElement ("APPEARANCE");
    appearance->setAttribute ("paletteVelocity", 7);
    appearance->setAttribute ("globalIntensity", 100);
    appearance->setAttribute ("hapticIntensity", 100);
    appearance->setAttribute ("hapticFeedbackEnabled", 1);
    appearance->setAttribute ("visualFeedbackIntensity", 30);
    appearance->setAttribute ("visualFeedbackEnabled", 0);
    appearance->setAttribute ("visualFeedbackLengthMs", 20);
    appearance->setAttribute ("visualFeedbackButtons", 0);
    appearance->setAttribute ("visualFeedbackKnobs", 1);
    appearance->setAttribute ("visualFeedbackFaders", 0);
    appearance->setAttribute ("visualFeedbackBar", 0);
    appearance->setAttribute ("backgroundMode", "standard");

    auto* webControls = root->createNewChildElement ("WEB_CONTROLS");

    // Every note control shares colour velocities 0/127/1, speed 100 and press note 115; only the
    // name, note and intensity vary.
    for (const auto& control : makeNoteControls())
        addControl (*webControls, control.identifier, control.name, "note", control.number, 0, 127, 1, control.feedbackIntensity, 100, 115);

    // Written in array order, so identifiers come out as cc-control-1 to 7, then 15, 14, 12 and so
    // on.
    for (const auto& control : ccControls)
        addControl (*webControls, "cc-control-" + juce::String (control.index), control.name, "cc", control.number,
                    control.primaryColourVelocity, control.decreaseColourVelocity, control.increaseColourVelocity,
                    control.feedbackIntensity, control.speed, control.pressNoteNumber);

    // The loader ignores this part; it is kept so the file is a complete settings file.
    auto* webInterface = root->createNewChildElement ("WEB_INTERFACE");
    webInterface->setAttribute ("slowFaders", 1);
    webInterface->setAttribute ("momentum", 1);
    webInterface->setAttribute ("editMode", 0);
    webInterface->setAttribute ("layout", "fill");

    // Three panels in this order, with "styles" appearing twice.
    for (auto* browser : { "styles", "programs", "styles" })
        webInterface->createNewChildElement ("TOMBER_PANEL")->setAttribute ("browser", browser);

    return root;
}
} // namespace

int main (int argc, char** argv)
{
    // LF line breaks, unlike the control map generator, which uses CR LF.
    return corvanta::tools::writeGeneratedDocument (argc, argv, makeDocument, "\n");
}
