/*
 * Keeps the four chosen MIDI device identifiers in the shared store under fixed keys. They are
 * read back as stored and written through one length-checked helper that saves at once.
 */
#include "MidiDeviceSettings.h"

namespace corvanta::settings
{
MidiDeviceSettings::MidiDeviceSettings() : properties (ManagedPropertiesFile::getInstance()) {}

// A key that was never stored reads as the empty string, which the header gives as meaning no
// device.
juce::String MidiDeviceSettings::getMidiInputDeviceIdentifier() const { return properties->getValue ("midiInputDeviceIdentifier"); }
juce::String MidiDeviceSettings::getMidiOutputDeviceIdentifier() const { return properties->getValue ("midiOutputDeviceIdentifier"); }
juce::String MidiDeviceSettings::getSurfaceMidiInputDeviceIdentifier() const { return properties->getValue ("surfaceMidiInputDeviceIdentifier"); }
juce::String MidiDeviceSettings::getSurfaceMidiOutputDeviceIdentifier() const { return properties->getValue ("surfaceMidiOutputDeviceIdentifier"); }

void MidiDeviceSettings::setMidiInputDeviceIdentifier (const juce::String& identifier) { store ("midiInputDeviceIdentifier", identifier); }
void MidiDeviceSettings::setMidiOutputDeviceIdentifier (const juce::String& identifier) { store ("midiOutputDeviceIdentifier", identifier); }
void MidiDeviceSettings::setSurfaceMidiInputDeviceIdentifier (const juce::String& identifier) { store ("surfaceMidiInputDeviceIdentifier", identifier); }
void MidiDeviceSettings::setSurfaceMidiOutputDeviceIdentifier (const juce::String& identifier) { store ("surfaceMidiOutputDeviceIdentifier", identifier); }

void MidiDeviceSettings::store (const juce::String& key, const juce::String& identifier)
{
    // Checked before anything is touched: an identifier of 1025 characters leaves the previous one
    // in place, and the caller is not told. An empty identifier passes, which is how a device is
    // cleared.
    if (identifier.length() > maximumIdentifierLength)
        return;

    properties->setValue (key, identifier);
    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
