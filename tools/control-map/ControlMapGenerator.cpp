// Writes the arranger's control map that the program installs (resources/Corvanta.xml): which
// note or controller of the factory controls triggers which of the arranger's functions, and
// which note-on the arranger sends back to light a control. Laid out by the framework's XML
// writer with CR LF line breaks, as the arranger's own map files are.
//
// Usage: corvanta_control_map <output file>
//
// The committed file is this program's output; a test runs it again and compares the bytes,
// so change the tables here and regenerate rather than editing the file by hand.

#include "ResourceGenerator.h"

namespace
{
/** The three velocities the arranger sends for a control's light states, as two hex digits. */
struct Lights
{
    const char* null;
    const char* on;
    const char* off;
};

juce::XmlElement* addEntry (juce::XmlElement& root, const juce::String& name)
{
    return root.createNewChildElement (name);
}

void addNoteAttributes (juce::XmlElement& entry, int note, int channel)
{
    entry.setAttribute ("note", note);
    entry.setAttribute ("channel", channel);
    entry.setAttribute ("modifiers", 0);
}

void addControllerAttributes (juce::XmlElement& entry, int controller)
{
    entry.setAttribute ("control", controller);
    entry.setAttribute ("value", 127);
    entry.setAttribute ("channel", 1);
    entry.setAttribute ("modifiers", 0);
}

juce::String noteOn (int note, const char* velocity)
{
    return "90 " + juce::String::toHexString (note).paddedLeft ('0', 2) + " " + velocity;
}

void addLights (juce::XmlElement& entry, int lightNote, const Lights& lights)
{
    auto* attributes = entry.createNewChildElement ("attributes");
    attributes->setAttribute ("flags", 8);
    attributes->setAttribute ("leds_null", noteOn (lightNote, lights.null));
    attributes->setAttribute ("leds_on", noteOn (lightNote, lights.on));
    attributes->setAttribute ("leds_off", noteOn (lightNote, lights.off));
}

void addNoLights (juce::XmlElement& entry)
{
    entry.createNewChildElement ("attributes")->setAttribute ("flags", 0);
}

/** A note that the arranger lights with the same note number. */
void addLitNote (juce::XmlElement& root, const juce::String& name, int note, const Lights& lights)
{
    auto* entry = addEntry (root, name);
    addNoteAttributes (*entry, note, 1);
    addLights (*entry, note, lights);
}

void addLitNotes (juce::XmlElement& root, const juce::String& prefix, int firstNumber, int count, int firstNote, const Lights& lights)
{
    for (int i = 0; i < count; ++i)
        addLitNote (root, prefix + juce::String (firstNumber + i), firstNote + i, lights);
}

void addUnlitNote (juce::XmlElement& root, const juce::String& name, int note)
{
    auto* entry = addEntry (root, name);
    addNoteAttributes (*entry, note, 1);
    addNoLights (*entry);
}

void addVolume (juce::XmlElement& root, const juce::String& name, int controller)
{
    auto* entry = addEntry (root, name);
    addControllerAttributes (*entry, controller);
    addNoLights (*entry);
}

/** The tempo bar is a relative encoder: 63 is one step down, 65 one step up, within 40 to 240. */
void addTempo (juce::XmlElement& root)
{
    auto* entry = addEntry (root, "tempo");
    addControllerAttributes (*entry, 50);

    auto* attributes = entry->createNewChildElement ("attributes");
    attributes->setAttribute ("flags", 4);
    attributes->setAttribute ("range_min", "40.0");
    attributes->setAttribute ("range_max", "240.0");
    attributes->setAttribute ("sync_muliplier", "1.0"); // the arranger's own spelling
    attributes->setAttribute ("encoder_down", 63);
    attributes->setAttribute ("encoder_down_direction", -1);
    attributes->setAttribute ("encoder_up", 65);
    attributes->setAttribute ("encoder_up_direction", 1);
    attributes->setAttribute ("encoder_speed", "1.0");
}

std::unique_ptr<juce::XmlElement> makeDocument()
{
    const Lights playing { "00", "01", "00" };
    const Lights transposition { "2b", "0f", "2b" };
    const Lights preset { "00", "0f", "4b" };
    const Lights pad { "00", "0f", "6e" };
    const Lights section { "00", "0f", "50" };
    const Lights octave { "3c", "0f", "3c" };

    auto root = std::make_unique<juce::XmlElement> ("lib::midi_controls_map");
    root->setAttribute ("leds_output_id", "None");

    addLitNote (*root, "toggle_play", 35, playing);
    addLitNote (*root, "syncro_play", 34, playing);
    addLitNote (*root, "syncro_stop", 33, playing);
    addLitNote (*root, "semi_bar", 32, { "00", "07", "00" });
    addUnlitNote (*root, "tap_tempo", 90);
    addLitNote (*root, "percussion_only", 30, playing);
    addLitNote (*root, "chords_bass", 31, { "07", "00", "07" });
    addTempo (*root);
    addLitNote (*root, "tempo_lock", 110, playing);
    addLitNote (*root, "transposition_up", 39, transposition);
    addLitNote (*root, "transposition_down", 38, transposition);

    // Answers on any channel, and lights the transposition key's note.
    auto* back = addEntry (*root, "encoder_nav_back");
    addNoteAttributes (*back, 38, -1);
    addLights (*back, 0x2b, { "0a", "0a", "0a" });

    addLitNotes (*root, "style_preset_", 1, 4, 48, preset);

    // The pads are lit on notes 52 to 55; only the first one listens, on any channel.
    auto* firstPad = addEntry (*root, "pad_1");
    addNoteAttributes (*firstPad, 51, -1);
    addLights (*firstPad, 0x34, pad);

    for (int i = 2; i <= 4; ++i)
        addLights (*addEntry (*root, "pad_" + juce::String (i)), 0x33 + i, pad);

    for (int i = 1; i <= 4; ++i)
        addUnlitNote (*root, "pad_syncro_" + juce::String (i), 51 + i);

    addLitNotes (*root, "style_section_intro_", 1, 3, 10, section);
    addLitNotes (*root, "style_section_default_", 1, 4, 13, section);
    addLitNotes (*root, "style_section_bridge_", 1, 4, 18, section);
    addLitNote (*root, "style_section_bridge_5", 17, section);
    addLitNotes (*root, "style_section_ending_", 1, 3, 22, section);
    addLitNotes (*root, "bank_memory_", 1, 16, 60, preset);

    addVolume (*root, "style_master_volume", 68);
    addVolume (*root, "melody_master_volume", 69);

    auto* firstMute = addEntry (*root, "melody_track1_mute");
    addNoteAttributes (*firstMute, 44, 1);
    auto* firstMuteLights = firstMute->createNewChildElement ("attributes");
    firstMuteLights->setAttribute ("flags", 8);
    firstMuteLights->setAttribute ("leds_null", "90 28 00");
    firstMuteLights->setAttribute ("leds_on", "90 2c 00");
    firstMuteLights->setAttribute ("leds_off", "90 2c 19");

    for (int track = 2; track <= 4; ++track)
        addLitNote (*root, "melody_track" + juce::String (track) + "_mute", 43 + track, { "00", "00", "19" });

    addVolume (*root, "pads_master_volume", 67);
    addVolume (*root, "mixer_master_volume", 70);
    addLitNote (*root, "keyboard_octave_up", 37, octave);
    addLitNote (*root, "keyboard_octave_down", 36, octave);

    return root;
}
} // namespace

int main (int argc, char** argv)
{
    return corvanta::tools::writeGeneratedDocument (argc, argv, makeDocument, "\r\n");
}
