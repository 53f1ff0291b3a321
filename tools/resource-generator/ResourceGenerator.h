#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>

namespace corvanta::tools
{
/** What a generator of a committed XML resource does with its document: writes it, laid out
    by the framework's XML writer with the given line breaks, to the file named by its one
    argument. Returns the generator's exit code.
*/
inline int writeGeneratedDocument (int argc, char** argv, std::unique_ptr<juce::XmlElement> (*makeDocument)(), const char* newLineChars)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "Usage: %s <output file>\n", argv[0]);
        return 2;
    }

    juce::XmlElement::TextFormat format;
    format.newLineChars = newLineChars;

    const auto text = makeDocument()->toString (format);
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (! output.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        std::fprintf (stderr, "Could not write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
} // namespace corvanta::tools
