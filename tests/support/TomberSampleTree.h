#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** A state tree shaped as the arranger sends it, with every part the client reads and a
    few it must pass over. Its ids are fixed, so tests can address its nodes.

    What it holds: eight browsers, each at "/" (styles lists "/Pop/", "/(070) Ballad.sty", a
    number and an entry without a path); the active style "/Pop/(12) Ballad.sty" with six
    memories ("  Intro  ", "Verse", a number, an object without a name, "Fifth", "Sixth"),
    preset "/Presets/Grand.prs", bank "/Banks/Live.bnk" with twenty memories "(n) Memory n"
    (the third a number), lyrics "/Lyrics/Song.txt"; pad0 assigned "/Pads/(3) Clap.pad",
    pad1 not assigned but holding "/Pads/Snare.pad", no pad2, pad3 assigned without a file;
    a stray node with id 58 outside the tempo node; tempo 120.
*/
struct TomberSampleTree
{
    static constexpr int browsersId = 100;
    static constexpr int stylesId = 110, stylesDirectoryId = 111, stylesFilesId = 112;
    static constexpr int audioId = 160, audioDirectoryId = 161;
    static constexpr int resourcesId = 200;
    static constexpr int styleId = 210, styleFileId = 211;
    static constexpr int presetId = 220, presetFileId = 221;
    static constexpr int bankId = 230, bankFileId = 231;
    static constexpr int lyricsId = 240, lyricsFileId = 241;
    static constexpr int padsId = 300, pad1Id = 302, pad1AssignedId = 3021;
    static constexpr int playerId = 400, tempoHolderId = 11215, tempoId = 58;

    /** The tree, with its resources node under the given name ("resources" or "portfolio"). */
    static juce::var make (const juce::String& resourcesName = "resources");

    /** The tree as compact JSON text. */
    static juce::String makeText (const juce::String& resourcesName = "resources");

    /** The tree without its "browsers" node. */
    static juce::String makeTextWithoutBrowsers (int tempo);

    /** An object with "id" then "value". */
    static juce::var node (const juce::var& id, const juce::var& value);

    /** An update that addresses a node through the chain of ids, with the value innermost:
        chain ({ 100, 110, 111 }, "/Pop/"). */
    static juce::String chain (std::initializer_list<juce::var> ids, const juce::var& value);
};
} // namespace corvanta::test
