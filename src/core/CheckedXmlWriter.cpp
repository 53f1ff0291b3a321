#include "CheckedXmlWriter.h"

#include "Utf8Text.h"
#include "XmlTextScreen.h"
#include "platform/FileReplacement.h"

namespace corvanta::core
{
namespace
{
// The framework's writer spells every character as a reference when it must, also those that
// XML allows in no form (U+0001, U+FFFF, a surrogate): the program's own reader takes the first
// two, but other programs refuse the whole file. A name is display text, so each such character
// becomes U+FFFD, which shows where it was. Tab, line feed and carriage return stay, as
// references that every reader gives back exactly.
//
// The program's documents nest two or three levels, so recursion costs nothing here.
void replaceCharactersXmlRefuses (juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        const auto text = element.getText();
        const auto valid = withCharactersXmlRefusesReplaced (text);

        if (valid != text)
            element.setText (valid);

        return;
    }

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto value = element.getAttributeValue (i);
        const auto valid = withCharactersXmlRefusesReplaced (value);

        if (valid != value)
            element.setAttribute (element.getAttributeName (i), valid);
    }

    for (auto* child : element.getChildIterator())
        replaceCharactersXmlRefuses (*child);
}
} // namespace

bool CheckedXmlWriter::write (juce::XmlElement& document, const juce::XmlElement::TextFormat& format, juce::MemoryOutputStream& bytes)
{
    replaceCharactersXmlRefuses (document);

    bytes.reset();
    document.writeTo (bytes, format);

    if (XmlTextScreen::accepts (bytes.getData(), bytes.getDataSize()))
        return true;

    bytes.reset();
    return false;
}

juce::Result CheckedXmlWriter::replaceFile (const juce::File& target, const juce::MemoryOutputStream& bytes)
{
    return platform::replaceFileContent (target, bytes.getData(), bytes.getDataSize());
}
} // namespace corvanta::core
