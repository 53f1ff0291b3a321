#include "FeedbackControlIndex.h"

namespace corvanta::web
{
FeedbackControlIndex::FeedbackControlIndex (settings::WebControlSettings& settings)
    : webControlSettings (settings)
{
}

std::vector<juce::String> FeedbackControlIndex::findControls (int channel, int noteNumber)
{
    // Read before the controls, so a change made while they are read is seen next time.
    const auto changeCount = webControlSettings.getChangeCount();
    juce::uint64 invalidationsBefore = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (isCurrent (changeCount))
            return lookUp (channel, noteNumber);

        invalidationsBefore = invalidations;
    }

    // The settings store takes its own lock: this one is never held while it does.
    auto rebuilt = makeIndex (webControlSettings.getControls());

    const std::lock_guard<std::mutex> guard (lock);
    controlsByNote = std::move (rebuilt);
    builtAtChange = changeCount;

    // An invalidation that came while the controls were read is still owed a rebuild.
    builtAtInvalidation = invalidationsBefore;
    return lookUp (channel, noteNumber);
}

void FeedbackControlIndex::invalidate()
{
    const std::lock_guard<std::mutex> guard (lock);
    ++invalidations;
}

std::int64_t FeedbackControlIndex::keyFor (int channel, int noteNumber)
{
    return ((std::int64_t) channel << 32) | (std::uint32_t) noteNumber;
}

FeedbackControlIndex::ControlsByNote FeedbackControlIndex::makeIndex (const std::vector<settings::ControlDefinition>& controls)
{
    ControlsByNote index;

    for (const auto& control : controls)
    {
        // A control-change control takes its colour from the note it is pressed with.
        const auto note = control.type == settings::ControlMessageType::note ? control.number : control.pressNoteNumber;
        index[keyFor (control.channel, note)].push_back (control.identifier);
    }

    return index;
}

bool FeedbackControlIndex::isCurrent (juce::uint64 changeCount) const
{
    return builtAtInvalidation == invalidations && builtAtChange == changeCount;
}

std::vector<juce::String> FeedbackControlIndex::lookUp (int channel, int noteNumber) const
{
    const auto found = controlsByNote.find (keyFor (channel, noteNumber));
    return found != controlsByNote.end() ? found->second : std::vector<juce::String>();
}
} // namespace corvanta::web
