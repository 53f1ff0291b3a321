#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::core
{
/** Writes the program's XML files (the settings store, exported settings) so that the
    program's own reader takes them back: whatever the program writes it must be able to read,
    or the user's settings are gone at the next start or the next load.
*/
struct CheckedXmlWriter
{
    /** The document's text, as the framework's writer lays it out in the given format, after
        every attribute value and text in the document has had the characters that XML 1.0
        allows in no form replaced by U+FFFD (withCharactersXmlRefusesReplaced): the writer
        would spell a control character as a reference, which other programs' readers refuse,
        and a surrogate as one that no reader takes, the program's included. So every file
        written here is XML that any reader takes. False, with nothing in bytes,
        when the text would still not pass XmlTextScreen. Whatever bytes held before is replaced.
    */
    static bool write (juce::XmlElement& document, const juce::XmlElement::TextFormat& format, juce::MemoryOutputStream& bytes);

    /** Replaces the file's content with the bytes through a temporary file beside it, so that
        a failed write leaves the file as it was and says why (platform::replaceFileContent). */
    static juce::Result replaceFile (const juce::File& target, const juce::MemoryOutputStream& bytes);
};
} // namespace corvanta::core
