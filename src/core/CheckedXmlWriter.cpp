#include "CheckedXmlWriter.h"

#include "Utf8Text.h"
#include "XmlTextScreen.h"

namespace corvanta::core
{
namespace
{
// The program's documents nest two or three levels, so recursion costs nothing here.
void replaceInvalidCodePoints (juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        const auto text = element.getText();
        const auto valid = withInvalidCodePointsReplaced (text);

        if (valid != text)
            element.setText (valid);

        return;
    }

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto value = element.getAttributeValue (i);
        const auto valid = withInvalidCodePointsReplaced (value);

        if (valid != value)
            element.setAttribute (element.getAttributeName (i), valid);
    }

    for (auto* child : element.getChildIterator())
        replaceInvalidCodePoints (*child);
}
} // namespace

bool CheckedXmlWriter::write (juce::XmlElement& document, const juce::XmlElement::TextFormat& format, juce::MemoryOutputStream& bytes)
{
    replaceInvalidCodePoints (document);

    bytes.reset();
    document.writeTo (bytes, format);

    if (XmlTextScreen::accepts (bytes.getData(), bytes.getDataSize()))
        return true;

    bytes.reset();
    return false;
}

bool CheckedXmlWriter::replaceFile (const juce::File& target, const juce::MemoryOutputStream& bytes)
{
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace corvanta::core
