#pragma once

#include "settings/WebControlSettings.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvanta::web
{
/** Which controls an arranger note colours, by channel and note number: a note control by its
    number, a control-change control by its press note. Built from the control list when first
    asked and again after the settings store changed, so that a feedback event neither re-reads
    nor re-parses the stored controls.

    Any thread; the lock is held only while the index is read or rebuilt, never while the
    control list is read from the settings store.
*/
class FeedbackControlIndex
{
public:
    explicit FeedbackControlIndex (settings::WebControlSettings& webControlSettings);

    /** What a look-up found, and from which state of the control list. */
    struct Found
    {
        std::vector<juce::String> identifiers; // the controls the note colours, in control-list order
        juce::uint64 builtAtInvalidation = 0;
        juce::uint64 builtAtChange = 0;
    };

    Found findControls (int channel, int noteNumber);

    /** True while a look-up made now would find the same: neither the settings store has changed
        nor invalidate was called since the index that found it was built. Reads no controls. */
    bool isCurrent (const Found& found);

    /** Makes the next look-up read the control list again. */
    void invalidate();

private:
    using ControlsByNote = std::unordered_map<std::int64_t, std::vector<juce::String>>;

    static std::int64_t keyFor (int channel, int noteNumber);
    static ControlsByNote makeIndex (const std::vector<settings::ControlDefinition>& controls);

    // These expect the lock to be held.
    bool isBuiltFrom (juce::uint64 changeCount) const;
    Found lookUp (int channel, int noteNumber) const;

    settings::WebControlSettings& webControlSettings;

    std::mutex lock;
    juce::uint64 invalidations = 1;
    juce::uint64 builtAtInvalidation = 0;
    juce::uint64 builtAtChange = 0;
    ControlsByNote controlsByNote;
};
} // namespace corvanta::web
