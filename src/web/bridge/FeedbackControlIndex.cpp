#include "FeedbackControlIndex.h"

namespace corvanta::web
{
FeedbackControlIndex::FeedbackControlIndex (settings::WebControlSettings& settings)
    : webControlSettings (settings)
{
}

std::vector<juce::String> FeedbackControlIndex::findControls (int channel, int noteNumber)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Read before the controls, so a change made while they are read is seen next time.
    const auto changeCount = webControlSettings.getChangeCount();

    if (! built || changeCount != builtAtChange)
        rebuild (changeCount);

    const auto found = controlsByNote.find (keyFor (channel, noteNumber));
    return found != controlsByNote.end() ? found->second : std::vector<juce::String>();
}

void FeedbackControlIndex::invalidate()
{
    const std::lock_guard<std::mutex> guard (lock);
    built = false;
}

std::int64_t FeedbackControlIndex::keyFor (int channel, int noteNumber)
{
    return ((std::int64_t) channel << 32) | (std::uint32_t) noteNumber;
}

void FeedbackControlIndex::rebuild (juce::uint64 changeCount)
{
    controlsByNote.clear();

    for (const auto& control : webControlSettings.getControls())
    {
        // A control-change control takes its colour from the note it is pressed with.
        const auto note = control.type == settings::ControlMessageType::note ? control.number : control.pressNoteNumber;
        controlsByNote[keyFor (control.channel, note)].push_back (control.identifier);
    }

    built = true;
    builtAtChange = changeCount;
}
} // namespace corvanta::web
