#include "FeedbackControlIndex.h"

namespace corvanta::web
{
FeedbackControlIndex::FeedbackControlIndex (settings::WebControlSettings& settings)
    : webControlSettings (settings)
{
}

FeedbackControlIndex::Found FeedbackControlIndex::findControls (int channel, int noteNumber)
{
    // Read before the controls, so a change made while they are read is seen next time.
    const auto changeCount = webControlSettings.getChangeCount();
    juce::uint64 invalidationsBefore = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (isBuiltFrom (changeCount))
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

bool FeedbackControlIndex::isCurrent (const Found& found)
{
    const auto changeCount = webControlSettings.getChangeCount();
    const std::lock_guard<std::mutex> guard (lock);
    return found.builtAtInvalidation == invalidations && found.builtAtChange == changeCount;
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

bool FeedbackControlIndex::isBuiltFrom (juce::uint64 changeCount) const
{
    return builtAtInvalidation == invalidations && builtAtChange == changeCount;
}

FeedbackControlIndex::Found FeedbackControlIndex::lookUp (int channel, int noteNumber) const
{
    Found found { {}, builtAtInvalidation, builtAtChange };

    if (const auto controls = controlsByNote.find (keyFor (channel, noteNumber)); controls != controlsByNote.end())
        found.identifiers = controls->second;

    return found;
}
} // namespace corvanta::web
