/*
 * Builds the sample arranger tree from id/value node objects, nesting DynamicObjects that the
 * returned var then holds. make assembles the whole tree, and makeText serialises it.
 * makeTextWithoutBrowsers edits a freshly made copy before serialising it, and chain builds a
 * single update path.
 */
#include "TomberSampleTree.h"

namespace corvanta::test
{
namespace
{
using Properties = std::initializer_list<std::pair<const char*, juce::var>>;

// Properties are set in list order, and DynamicObject keeps insertion order, so the JSON shows id
// before value; a repeated name keeps the last value.
juce::var object (Properties properties)
{
    auto result = std::make_unique<juce::DynamicObject>();

    for (auto& [name, value] : properties)
        result->setProperty (name, value);

    // The unique_ptr releases ownership to the var only after every property is set.
    return juce::var (result.release());
}

juce::var entry (const char* path, bool isDirectory)
{
    return object ({ { "relative_path", path }, { "is_directory", isDirectory } });
}

// A browser takes three consecutive ids: id for itself, id + 1 for its current-directory node
// (fixed at "/") and id + 2 for its files list. Example: stylesId 110 gives 111 and 112, matching
// stylesDirectoryId and stylesFilesId.
juce::var browser (int id, juce::Array<juce::var> files)
{
    return TomberSampleTree::node (id, object ({ { "current_directory", TomberSampleTree::node (id + 1, "/") },
                                                 { "files", TomberSampleTree::node (id + 2, files) } }));
}
} // namespace

juce::var TomberSampleTree::node (const juce::var& id, const juce::var& value)
{
    return object ({ { "id", id }, { "value", value } });
}

// Wraps from the last id to the first, so the first id ends up outermost. Example: ids 100, 110,
// 111 around "/Pop/" give node 100 holding node 110 holding node 111 with that value.
juce::String TomberSampleTree::chain (std::initializer_list<juce::var> ids, const juce::var& value)
{
    auto result = value;

    for (auto id = std::rbegin (ids); id != std::rend (ids); ++id)
        result = node (*id, result);

    return juce::JSON::toString (result, true);
}

juce::var TomberSampleTree::make (const juce::String& resourcesName)
{
    // Mixes two well-formed entries with a bare number and an object that has no relative_path.
    juce::Array<juce::var> styleFiles { entry ("/Pop/", true), entry ("/(070) Ballad.sty", false), 7,
                                        object ({ { "is_directory", true } }) };

    juce::Array<juce::var> styleMemories { object ({ { "name", "  Intro  " } }), object ({ { "name", "Verse" } }), 5,
                                           object ({}), object ({ { "name", "Fifth" } }), object ({ { "name", "Sixth" } }) };

    juce::Array<juce::var> bankMemories;

    // Twenty memories named by their index, except the third, which is the bare number 3.
    for (int i = 1; i <= 20; ++i)
        bankMemories.add (i == 3 ? juce::var (3)
                                 : object ({ { "file", "/Banks/Memories/(" + juce::String (i) + ") Memory " + juce::String (i) + ".mem" } }));

    auto browsers = node (browsersId, object ({ { "styles", browser (stylesId, styleFiles) },
                                                { "programs", browser (120, { entry ("/Piano.prg", false) }) },
                                                { "presets", browser (130, {}) },
                                                { "banks", browser (140, {}) },
                                                { "songs", browser (150, {}) },
                                                { "audio", browser (audioId, {}) },
                                                { "lyrics", browser (170, {}) },
                                                { "patterns", browser (180, {}) } }));

    auto resources = node (resourcesId,
                           object ({ { "style", node (styleId, object ({ { "file", node (styleFileId, "/Pop/(12) Ballad.sty") },
                                                                          { "memories", node (212, styleMemories) } })) },
                                     { "preset", node (presetId, object ({ { "file", node (presetFileId, "/Presets/Grand.prs") } })) },
                                     { "bank", node (bankId, object ({ { "file", node (bankFileId, "/Banks/Live.bnk") },
                                                                        { "memories", node (232, bankMemories) } })) },
                                     { "lyrics", node (lyricsId, object ({ { "file", node (lyricsFileId, "/Lyrics/Song.txt") } })) } }));

    auto pads = node (padsId,
                      object ({ { "pad0", node (301, object ({ { "assigned", node (3011, true) }, { "file", node (3012, "/Pads/(3) Clap.pad") } })) },
                                { "pad1", node (pad1Id, object ({ { "assigned", node (pad1AssignedId, false) }, { "file", node (3022, "/Pads/Snare.pad") } })) },
                                { "pad3", node (304, object ({ { "assigned", node (3041, true) } })) } }));

    auto tree = std::make_unique<juce::DynamicObject>();
    tree->setProperty ("browsers", browsers);
    tree->setProperty (juce::Identifier (resourcesName), resources);
    tree->setProperty ("pads", pads);
    // The metronome node reuses tempoId with the value 300 outside the transport, so a lookup by
    // id alone finds two nodes with id 58.
    tree->setProperty ("metronome", node (tempoId, 300));
    tree->setProperty ("player", node (playerId, object ({ { "transport", node (tempoHolderId, object ({ { "bpm", node (tempoId, 120) } })) } })));
    return juce::var (tree.release());
}

juce::String TomberSampleTree::makeText (const juce::String& resourcesName)
{
    return juce::JSON::toString (make (resourcesName), true);
}

juce::String TomberSampleTree::makeTextWithoutBrowsers (int tempo)
{
    auto tree = make();
    tree.getDynamicObject()->removeProperty ("browsers");
    // Changes only the bpm node inside transport; the metronome node with the same id keeps 300.
    // The chained lookups rely on the structure make just built.
    tree["player"]["value"]["transport"]["value"]["bpm"].getDynamicObject()->setProperty ("value", tempo);
    return juce::JSON::toString (tree, true);
}
} // namespace corvanta::test
