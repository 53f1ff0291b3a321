#pragma once

#include "ManagedPropertiesFile.h"

namespace corvanta::settings
{
/** The four chosen MIDI devices, by the framework's device identifier; empty means none. */
class MidiDeviceSettings
{
public:
    /** The systems' identifiers are a few dozen characters, the longest (Windows device paths)
        a few hundred; a longer one is not stored, leaving the store as it was, so that whatever
        a driver reports cannot grow the store without bound. */
    static constexpr int maximumIdentifierLength = 1024;

    MidiDeviceSettings();

    juce::String getMidiInputDeviceIdentifier() const;
    juce::String getMidiOutputDeviceIdentifier() const;
    juce::String getSurfaceMidiInputDeviceIdentifier() const;
    juce::String getSurfaceMidiOutputDeviceIdentifier() const;

    void setMidiInputDeviceIdentifier (const juce::String& identifier);
    void setMidiOutputDeviceIdentifier (const juce::String& identifier);
    void setSurfaceMidiInputDeviceIdentifier (const juce::String& identifier);
    void setSurfaceMidiOutputDeviceIdentifier (const juce::String& identifier);

private:
    void store (const juce::String& key, const juce::String& identifier);

    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
