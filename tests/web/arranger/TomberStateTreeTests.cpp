/*
 * Exercises the static helpers that read a state tree of nodes carrying "id" and "value", parsed
 * with juce::JSON. The helpers are tested on display names derived from file paths, on merging an
 * update into the node at the end of its id chain, on depth-first id searches, and on finding the
 * resources node or its fallback. Merge results are compared as compact JSON text. Trees 200000
 * levels deep are searched and released to show that the helpers stay off deep recursion.
 */
#include "web/arranger/TomberStateTree.h"

#include <gtest/gtest.h>

using corvanta::web::TomberStateTree;

namespace
{
juce::var parse (const char* text)
{
    return juce::JSON::parse (juce::String (text));
}

// Both sides of a comparison go through the same compact writer, so whitespace in the literals
// does not matter.
juce::String compact (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}
} // namespace

TEST (TomberStateTree, DisplayNameIsTheLastPartWithoutExtensionAndOrderNumber)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };

    // The part after the last slash loses its extension at the last dot and loses a leading
    // parenthesised number with the spaces after it. Parentheses holding letters, nothing, or a
    // mix of digits and letters are kept. A trailing slash or a bare number leaves an empty name.
    const Case cases[] = {
        { "/Styles/Pop/(12) Ballad.sty", "Ballad" },
        { "(070)   Slow Rock.prs", "Slow Rock" },
        { "/Banks/Live.v2.bnk", "Live.v2" },
        { "/Pop/", "" },
        { "Plain name", "Plain name" },
        { "(ab) Letters.sty", "(ab) Letters" },
        { "() Empty.sty", "() Empty" },
        { "(12a) Mixed.sty", "(12a) Mixed" },
        { "(7)", "" },
        { "/dir.with.dots/file", "file" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (TomberStateTree::displayNameForPath (c.path), c.expected);
    }
}

TEST (TomberStateTree, MergeReplacesTheValueAtTheEndOfTheIdChain)
{
    struct Case
    {
        const char* name;
        const char* update;
        const char* expectedTree;
    };

    // Nodes a and d carry ids and e does not. Node c sits beside b inside a's value, so a
    // two-level merge must leave it untouched.
    const char* tree = R"({"a":{"id":1,"value":{"b":{"id":2,"value":"old"},"c":{"id":3,"value":5}}},"d":{"id":4,"value":[1]},"e":{"value":0}})";

    // A merge only replaces the value at the end of a full id chain starting from a top-level
    // node. Any break in the chain, a missing value or a null id leaves the tree as it was. The id
    // "4" written as text still matches the number 4.
    const Case cases[] = {
        { "two levels", R"({"id":1,"value":{"id":2,"value":"new"}})",
          R"({"a":{"id":1,"value":{"b":{"id":2,"value":"new"},"c":{"id":3,"value":5}}},"d":{"id":4,"value":[1]},"e":{"value":0}})" },
        { "a plain object replaces the whole value", R"({"id":4,"value":{"x":1}})",
          R"({"a":{"id":1,"value":{"b":{"id":2,"value":"old"},"c":{"id":3,"value":5}}},"d":{"id":4,"value":{"x":1}},"e":{"value":0}})" },
        { "a nested id that is not there", R"({"id":1,"value":{"id":9,"value":"new"}})", tree },
        { "an inner id at the top level", R"({"id":2,"value":"new"})", tree },
        { "a null id never matches a node without one", R"({"id":null,"value":7})", tree },
        { "no value", R"({"id":1})", tree },
        { "an id in text form matches the number, as the framework compares", R"({"id":"4","value":2})",
          R"({"a":{"id":1,"value":{"b":{"id":2,"value":"old"},"c":{"id":3,"value":5}}},"d":{"id":4,"value":2},"e":{"value":0}})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto node = parse (tree);
        TomberStateTree::mergeNodeById (node, parse (c.update));
        EXPECT_EQ (compact (node), compact (parse (c.expectedTree)));
    }
}

TEST (TomberStateTree, SearchesAreDepthFirstParentBeforeChildren)
{
    // The id 7 appears three times: inside x's value, inside the array y, and as 7.9 in z. The
    // search must return x's inner node, which it reaches first by going through a parent before
    // its children.
    const auto tree = parse (R"({"x":{"id":5,"value":{"inner":{"id":7,"value":"first"}}},"y":[{"id":7,"value":"second"}],"z":{"id":7.9,"value":"third"}})");

    EXPECT_EQ (TomberStateTree::findNodeById (tree, 7)["value"].toString(), "first");
    EXPECT_TRUE (TomberStateTree::findNodeById (tree, 8).isVoid());

    // The integer reading of 7.9 is 7, but equality of values is exact.
    EXPECT_TRUE (TomberStateTree::containsNodeId (tree, 7.9));
    EXPECT_FALSE (TomberStateTree::containsNodeId (tree, 7.5));
    EXPECT_TRUE (TomberStateTree::containsNodeId (tree, 5.0));
    // A void id matches nothing, not even a node that has no id.
    EXPECT_FALSE (TomberStateTree::containsNodeId (tree, juce::var()));
}

TEST (TomberStateTree, VeryDeepTreesAreSearchedWithoutExhaustingTheStack)
{
    // Merges can build a tree far deeper than any one message may be.
    juce::var deepest = TomberStateTree::makeIdValueNode (42, "found");

    // Wraps the node in 200000 single-element arrays.
    for (int i = 0; i < 200000; ++i)
    {
        juce::Array<juce::var> wrapper { deepest };
        deepest = juce::var (wrapper);
    }

    EXPECT_EQ (TomberStateTree::findNodeById (deepest, 42)["value"].toString(), "found");
    EXPECT_TRUE (TomberStateTree::containsNodeId (deepest, 42));

    // Release it iteratively as well: one level at a time.
    while (auto* array = deepest.getArray())
    {
        // The inner value is copied before the outer array is replaced, so it is still held while
        // the outer level is freed.
        auto inner = array->getFirst();
        deepest = inner;
    }
}

TEST (TomberStateTree, ResourcesNodeFallsBackToPortfolio)
{
    // resources wins over portfolio even when portfolio comes first in the text. A tree with
    // neither name gives void.
    EXPECT_EQ ((int) TomberStateTree::findResourcesNode (parse (R"({"portfolio":{"id":2},"resources":{"id":1}})"))["id"], 1);
    EXPECT_EQ ((int) TomberStateTree::findResourcesNode (parse (R"({"portfolio":{"id":2}})"))["id"], 2);
    EXPECT_TRUE (TomberStateTree::findResourcesNode (parse (R"({"other":{"id":3}})")).isVoid());
    // childValue returns void when the child has no value, and the value itself when it does.
    EXPECT_TRUE (TomberStateTree::childValue (parse (R"({"a":{"id":1}})"), "a").isVoid());
    EXPECT_EQ (TomberStateTree::childValue (parse (R"({"a":{"id":1,"value":"v"}})"), "a").toString(), "v");
}
