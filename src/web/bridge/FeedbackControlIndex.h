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

    Any thread; the lock is held only while the index is read or rebuilt.
*/
class FeedbackControlIndex
{
public:
    explicit FeedbackControlIndex (settings::WebControlSettings& webControlSettings);

    /** The identifiers of the controls this note colours, in control-list order. */
    std::vector<juce::String> findControls (int channel, int noteNumber);

    /** Makes the next look-up read the control list again. */
    void invalidate();

private:
    static std::int64_t keyFor (int channel, int noteNumber);
    void rebuild (juce::uint64 changeCount);

    settings::WebControlSettings& webControlSettings;

    std::mutex lock;
    bool built = false;
    juce::uint64 builtAtChange = 0;
    std::unordered_map<std::int64_t, std::vector<juce::String>> controlsByNote;
};
} // namespace corvanta::web
