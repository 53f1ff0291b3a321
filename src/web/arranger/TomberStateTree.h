#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** Reading and changing the arranger's state tree.

    The tree is an object of named nodes; a node is an object with "id" and "value", and a
    "value" may again be an object of named nodes. "None" is a void value throughout.
    The searches walk the tree without recursion, so a deep tree costs heap, not stack.
*/
struct TomberStateTree
{
    /** The "value" of the node that the object `node` holds under `name`, or none. */
    static juce::var childValue (const juce::var& node, const juce::String& name);

    /** The property `name` of a value that holds an object, or none. */
    static juce::var getObjectProperty (const juce::var& value, const juce::String& name);

    /** The top-level "resources" node, else the "portfolio" node, else none. */
    static juce::var findResourcesNode (const juce::var& tree);

    /** The first object, depth first and parent before children, whose "id" read as an
        integer equals `id`; none when there is no such object. */
    static juce::var findNodeById (const juce::var& value, int id);

    /** Whether any object in the value, at any depth, has an "id" equal to `id`. */
    static bool containsNodeId (const juce::var& value, const juce::var& id);

    /** Merges an update (an object with "id" and "value") into the node in place, along the
        chain of ids from one of the node's own properties downwards. */
    static void mergeNodeById (const juce::var& node, const juce::var& update);

    /** An object with "id" then "value". */
    static juce::var makeIdValueNode (const juce::var& id, const juce::var& value);

    /** The name a page shows for a file or folder path: the last part, without its
        extension and without a leading number in parentheses. */
    static juce::String displayNameForPath (const juce::String& path);

    /** Framework equality of two ids, where a missing id never matches anything. */
    static bool idsMatch (const juce::var& first, const juce::var& second);
};
} // namespace corvanta::web
