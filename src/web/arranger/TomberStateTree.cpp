/*
 * Implements the state-tree helpers: lookups that read a named node's "value", find the resources
 * node, search the whole tree for an id, merge an update in place and turn a path into a title.
 * The two searches share one explicit-stack walk that visits objects parent first, so a deep tree
 * grows a vector rather than the call stack. mergeNodeById follows an update's nested id chain
 * level by level and writes only at the first level whose new value is not itself an id-bearing
 * object. Every function is static and keeps no state; only the merge changes what it is given.
 */
#include "TomberStateTree.h"

#include "core/SaturatingNumbers.h"

#include <vector>

namespace corvanta::web
{
namespace
{
const juce::Identifier idKey ("id");
const juce::Identifier valueKey ("value");

/** Visits every value below and including `root`, parents before children, in property
    and element order, until the visitor returns true. Returns the value it stopped at. */
template <typename Visitor>
const juce::var* walkDepthFirst (const juce::var& root, Visitor&& visitor)
{
    // The stack starts with the root alone; each pass pops one value and pushes its children.
    std::vector<const juce::var*> pending { &root };

    while (! pending.empty())
    {
        const auto* value = pending.back();
        pending.pop_back();

        // Only objects reach the visitor; arrays are walked through without being passed to it,
        // and plain values end their branch.
        if (auto* object = value->getDynamicObject())
        {
            // Testing before pushing children gives parents priority: a match on an outer object
            // ends the walk before anything beneath it is visited.
            if (visitor (*object))
                return value;

            const auto& properties = object->getProperties();

            // Pushed last to first so that the first property ends on top and is visited next;
            // properties a, b, c are pushed as c, b, a and a is popped first.
            for (int i = properties.size(); --i >= 0;)
                pending.push_back (properties.getVarPointerAt (i));
        }
        else if (auto* array = value->getArray())
        {
            for (int i = array->size(); --i >= 0;)
                pending.push_back (&array->getReference (i));
        }
    }

    // The whole tree was walked without the visitor accepting any object.
    return nullptr;
}
} // namespace

juce::var TomberStateTree::getObjectProperty (const juce::var& value, const juce::String& name)
{
    // Arrays, strings and void all give a void var, so lookups can be chained without checks.
    if (auto* object = value.getDynamicObject())
        return object->getProperty (name);

    return {};
}

juce::var TomberStateTree::childValue (const juce::var& node, const juce::String& name)
{
    // Two chained lookups, node[name]["value"]; a missing level at either step gives void instead
    // of failing.
    return getObjectProperty (getObjectProperty (node, name), valueKey.toString());
}

juce::var TomberStateTree::findResourcesNode (const juce::var& tree)
{
    // "resources" wins whenever it holds an object; "portfolio" is tried only when "resources" is
    // absent or not an object.
    for (auto* name : { "resources", "portfolio" })
    {
        auto node = getObjectProperty (tree, name);

        if (node.getDynamicObject() != nullptr)
            return node;
    }

    return {};
}

bool TomberStateTree::idsMatch (const juce::var& first, const juce::var& second)
{
    // Two absent ids would otherwise compare equal and match nodes that have no id at all.
    if (first.isVoid() || first.isUndefined() || second.isVoid() || second.isUndefined())
        return false;

    return first == second;
}

juce::var TomberStateTree::findNodeById (const juce::var& value, int id)
{
    // Objects without an "id" are skipped before any conversion, so an absent id is never
    // converted and compared with the wanted number.
    auto* found = walkDepthFirst (value, [id] (juce::DynamicObject& object)
                                  {
                                      return object.hasProperty (idKey)
                                          && core::SaturatingNumbers::toInt (object.getProperty (idKey)) == id;
                                  });

    // The returned var refers to the same object the tree holds.
    return found != nullptr ? *found : juce::var();
}

bool TomberStateTree::containsNodeId (const juce::var& value, const juce::var& id)
{
    // Unlike findNodeById this compares with idsMatch, keeping the id's own type and never
    // matching a missing id.
    return walkDepthFirst (value, [&id] (juce::DynamicObject& object)
                           {
                               return object.hasProperty (idKey) && idsMatch (object.getProperty (idKey), id);
                           })
        != nullptr;
}

void TomberStateTree::mergeNodeById (const juce::var& node, const juce::var& update)
{
    // The local vars let the loop step downward; they still refer to the tree's objects, so the
    // final setProperty lands in the tree.
    auto currentNode = node;
    auto currentUpdate = update;

    for (;;)
    {
        auto* nodeObject = currentNode.getDynamicObject();
        auto* updateObject = currentUpdate.getDynamicObject();

        // Returns with nothing changed when either side is not an object or the update lacks "id"
        // or "value".
        if (nodeObject == nullptr || updateObject == nullptr
            || ! updateObject->hasProperty (idKey) || ! updateObject->hasProperty (valueKey))
            return;

        const auto wantedId = updateObject->getProperty (idKey);
        juce::DynamicObject* match = nullptr;

        // Only the node's direct properties are searched, and the first one whose id matches wins.
        for (const auto& property : nodeObject->getProperties())
        {
            auto* candidate = property.value.getDynamicObject();

            if (candidate != nullptr && candidate->hasProperty (idKey)
                && idsMatch (candidate->getProperty (idKey), wantedId))
            {
                match = candidate;
                break;
            }
        }

        if (match == nullptr)
            return;

        const auto newValue = updateObject->getProperty (valueKey);

        // A new value that is itself an id-bearing object is a deeper update, so the loop descends
        // instead of replacing. Example: update {id 3, value {id 7, value 120}} finds the child
        // with id 3, then inside its value the child with id 7, and sets that child's value to
        // 120.
        if (auto* nested = newValue.getDynamicObject(); nested != nullptr && nested->hasProperty (idKey))
        {
            // With no value to descend into, the update is dropped rather than creating one.
            if (! match->hasProperty (valueKey))
                return;

            currentNode = match->getProperty (valueKey);
            currentUpdate = newValue;
            continue;
        }

        // Any other value, including an object without an id or an array, replaces the matched
        // node's value whole.
        match->setProperty (valueKey, newValue);
        return;
    }
}

juce::var TomberStateTree::makeIdValueNode (const juce::var& id, const juce::var& value)
{
    // The unique_ptr holds the object until the var takes it over; setting id first keeps it ahead
    // of value in property order.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (idKey, id);
    object->setProperty (valueKey, value);
    return juce::var (object.release());
}

juce::String TomberStateTree::displayNameForPath (const juce::String& path)
{
    // A path without a slash is taken whole as the name.
    auto name = path.fromLastOccurrenceOf ("/", false, false);

    // Only the last dot is cut: "a.b.sty" gives "a.b", and a name such as ".sty" becomes empty.
    const auto dot = name.lastIndexOfChar ('.');

    if (dot >= 0)
        name = name.substring (0, dot);

    if (name.startsWithChar ('('))
    {
        // Example: "(012) Funk.sty" becomes "(012) Funk", close is 4, "012" is all digits, so the
        // result is "Funk". Requiring close of at least 2 means at least one digit, so "()" or
        // "(ab) X" stay as they are.
        const auto close = name.indexOfChar (')');

        // The arranger orders files by a number in parentheses; the title is what follows.
        if (close >= 2 && name.substring (1, close).containsOnly ("0123456789"))
            name = name.substring (close + 1).trimStart();
    }

    return name;
}
} // namespace corvanta::web
