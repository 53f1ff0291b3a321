#include "SettingsStoreFile.h"

#include "core/CheckedXmlWriter.h"
#include "core/XmlTextScreen.h"

#include <map>

namespace corvanta::settings
{
namespace
{
constexpr int maximumUnreadableCopies = 10000;
} // namespace

SettingsStoreFile::SettingsStoreFile (const juce::File& storeFile) : file (storeFile) {}

void SettingsStoreFile::load (juce::StringPairArray& values)
{
    values.clear();
    unreadableStoreInPlace = false;

    // An unreadable store would be replaced by the first change, losing every setting the
    // user had; and a text the framework's parser cannot cope with must never reach it.
    if (! file.exists() || readValues (file, values))
        return;

    unreadableStoreInPlace = ! setAside();
}

SettingsStoreFile::WriteResult SettingsStoreFile::write (const juce::StringPairArray& values, juce::String* whyNotWritten)
{
    juce::XmlElement document ("PROPERTIES");
    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();

    // Built from the last value: the framework appends a child by walking along all the
    // others, while one put in front costs the same however many follow it. Every value is
    // written as text, so each reads back exactly as it was stored.
    for (int i = values.size(); --i >= 0;)
    {
        auto element = std::make_unique<juce::XmlElement> ("VALUE");
        element->setAttribute ("name", keys[i]);
        element->setAttribute ("val", texts[i]);
        document.insertChildElement (element.release(), 0);
    }

    // Measured and read back before anything is touched: a store larger than the loader reads,
    // or one it refuses, would be set aside at the next start, and every setting in it with it.
    juce::MemoryOutputStream content;

    if (! core::CheckedXmlWriter::write (document, {}, content))
        return WriteResult::notReadable;

    if ((juce::int64) content.getDataSize() > maximumSize)
        return WriteResult::tooLarge;

    const auto notWritten = [whyNotWritten] (const juce::String& reason)
    {
        if (whyNotWritten != nullptr)
            *whyNotWritten = reason;

        return WriteResult::notWritten;
    };

    if (unreadableStoreInPlace)
    {
        if (file.exists() && ! setAside())
            return notWritten ("an unreadable settings file lies in its place and cannot be moved aside");

        unreadableStoreInPlace = false;
    }

    if (file.isDirectory())
        return notWritten ("a folder has the settings file's name");

    if (! file.getParentDirectory().createDirectory())
        return notWritten ("its folder cannot be made");

    // A failed write leaves the store as it was.
    if (const auto replaced = core::CheckedXmlWriter::replaceFile (file, content); replaced.failed())
        return notWritten (replaced.getErrorMessage());

    return WriteResult::written;
}

juce::File SettingsStoreFile::getUnreadableCopyFile (const juce::File& store, int number)
{
    return store.getSiblingFile (store.getFileName() + ".unreadable-" + juce::String (number));
}

bool SettingsStoreFile::readValues (const juce::File& store, juce::StringPairArray& values)
{
    // Checked before reading, so that a file of any size costs nothing to refuse.
    if (store.getSize() > maximumSize)
        return false;

    juce::MemoryBlock content;

    if (! store.loadFileAsData (content) || (juce::int64) content.getSize() > maximumSize)
        return false;

    const auto document = core::XmlTextScreen::parse (content.getData(), content.getSize());

    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("PROPERTIES"))
        return false;

    // The framework's rules for each VALUE: a value held as an element is that element's
    // text on one line. Keys go into a map first, so that each costs a lookup in a sorted
    // tree instead of a search through every key before it.
    std::map<juce::String, juce::String> read;

    for (auto* element : document->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase ("VALUE"))
            continue;

        const auto name = element->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        const auto* held = element->getFirstChildElement();
        read.insert_or_assign (name, held != nullptr ? held->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                     : element->getStringAttribute ("val"));
    }

    values.clear();
    values.addMap (read);
    return true;
}

bool SettingsStoreFile::setAside() const
{
    // Every earlier copy stays: each unreadable store keeps its own.
    for (int number = 1; number <= maximumUnreadableCopies; ++number)
    {
        const auto copy = getUnreadableCopyFile (file, number);

        if (! copy.exists())
            return file.moveFileTo (copy);
    }

    return false;
}
} // namespace corvanta::settings
