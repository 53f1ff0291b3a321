#pragma once

#include "ProgramWindowTest.h"
#include "VirtualMidiFolder.h"

namespace corvanta::test
{
/** A test of the window of the program built with virtual MIDI ports (CORVANTA_FAKE_MIDI_PROGRAM,
    which only the end-to-end executables that start it define), with its folder of devices. */
class VirtualMidiWindowTest : public ProgramWindowTest
{
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        devices = std::make_unique<VirtualMidiFolder> (home);
    }

    juce::File programFile() const override { return juce::File (CORVANTA_FAKE_MIDI_PROGRAM); }

    /** Lists a device "arranger" and stores it as the arranger's input and output, with these
        settings besides, as an earlier run would have left them. */
    bool useArrangerDevice (juce::StringPairArray settings = {}) const
    {
        devices->add ("arranger");
        settings.set ("midiInputDeviceIdentifier", "arranger");
        settings.set ("midiOutputDeviceIdentifier", "arranger");
        return program->writeSettings (settings);
    }

    std::unique_ptr<VirtualMidiFolder> devices;
};
} // namespace corvanta::test
