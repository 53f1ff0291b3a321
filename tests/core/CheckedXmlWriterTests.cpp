/*
 * Writes framework XML documents through CheckedXmlWriter and reads the bytes back through
 * XmlTextScreen, so each test checks the writer and the screen together. Code points that XML
 * cannot carry are written as replacement characters, not as references the screen would refuse. A
 * document the screen would refuse is not written at all.
 */
#include "core/CheckedXmlWriter.h"
#include "core/XmlTextScreen.h"
#include "support/TextEncodings.h"

#include <gtest/gtest.h>

using corvanta::core::CheckedXmlWriter;
using corvanta::core::XmlTextScreen;

TEST (CheckedXmlWriter, TextsThatAreNotValidUnicodeAreWrittenWithReplacementCharactersAndReadBack)
{
    // As the framework makes text of a file name's bytes: a lone surrogate half stays one.
    const auto broken = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };

    juce::XmlElement document ("PROPERTIES");
    auto* value = document.createNewChildElement ("VALUE");
    value->setAttribute ("name", "presetSaveDirectory");
    // Both the attribute value and the element text below hold such a half. Each half must come
    // back as one replacement character, and the rest of each text must come back unchanged.
    value->setAttribute ("val", broken ("/home/u/Lieder \xed\xa0\x80"));
    document.createNewChildElement ("NOTE")->addTextElement (broken ("\xed\xb6\x81 and \xf0\x9f\xa5\x81"));

    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (CheckedXmlWriter::write (document, {}, bytes));
    // Decimal references to surrogate halves run from 55296 to 57343, so none can be present when
    // "&#5" is absent. The check also rules out every other reference that starts with 5.
    EXPECT_FALSE (bytes.toString().contains ("&#5")) << "no reference to a surrogate";

    const auto read = XmlTextScreen::parse (bytes.getData(), bytes.getDataSize());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getChildByName ("VALUE")->getStringAttribute ("val"), broken ("/home/u/Lieder \xef\xbf\xbd"));
    EXPECT_EQ (read->getChildByName ("NOTE")->getAllSubText(), broken ("\xef\xbf\xbd and \xf0\x9f\xa5\x81"));
}

TEST (CheckedXmlWriter, ADocumentTheScreenWouldRefuseIsNotWritten)
{
    juce::XmlElement document ("a");
    auto* innermost = &document;

    // The root plus maximumDepth nested children is one level more than the screen accepts.
    for (int depth = 1; depth <= XmlTextScreen::maximumDepth; ++depth)
        innermost = innermost->createNewChildElement ("a");

    juce::MemoryOutputStream bytes;
    // The stream is filled first so the check below can show that a refused write leaves it empty:
    // no earlier content and no partial document.
    bytes << "left from before";
    EXPECT_FALSE (CheckedXmlWriter::write (document, {}, bytes));
    EXPECT_EQ (bytes.getDataSize(), 0u);
}

TEST (CheckedXmlWriter, CharactersXmlAllowsInNoFormAreWrittenAsReplacementCharacters)
{
    const auto text = corvanta::test::textOfCodePoints;

    struct Case
    {
        const char* what;
        juce::String written;
        juce::String read;
    };

    // Each row pairs a written text with what the screen reads back. C0 controls other than tab,
    // line feed and carriage return become replacement characters, and so do U+FFFE and U+FFFF.
    // U+007F to U+009F and the edges of the allowed ranges are kept.
    const Case cases[] = {
        { "U+0001, U+0008, U+000B, U+000C, U+001F", text (U"a\x01\x08\x0b\x0c\x1f z"), text (U"a\xfffd\xfffd\xfffd\xfffd\xfffd z") },
        { "tab, line feed, carriage return", text (U"\ta\nb\r"), text (U"\ta\nb\r") },
        { "U+007F to U+009F", text (U"\x7f\x80\x9f"), text (U"\x7f\x80\x9f") },
        { "U+D7FF, U+E000, U+FFFD", text (U"\xd7ff\xe000\xfffd"), text (U"\xd7ff\xe000\xfffd") },
        { "U+FFFE, U+FFFF", text (U"\xfffe\xffff"), text (U"\xfffd\xfffd") },
        { "U+10000, U+10FFFF", text (U"\x10000\x10ffff"), text (U"\x10000\x10ffff") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        juce::XmlElement document ("PROPERTIES");
        document.createNewChildElement ("VALUE")->setAttribute ("val", c.written);

        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (CheckedXmlWriter::write (document, {}, bytes));

        // Each reference names a character that XML allows.
        const auto written = bytes.toString();

        // Visits every "&#" in the output; start + 2 steps past the marker, both for the next
        // search and for the number.
        for (auto start = written.indexOf ("&#"); start >= 0; start = written.indexOf (start + 2, "&#"))
        {
            // getLargeIntValue reads decimal digits, so a hexadecimal reference would read as 0
            // and fail the check below.
            const auto code = (juce::juce_wchar) written.substring (start + 2).getLargeIntValue();
            // These ranges are the characters XML 1.0 allows. On failure the message shows the
            // reference up to its semicolon.
            EXPECT_TRUE (code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff)
                         || (code >= 0xe000 && code <= 0xfffd) || code >= 0x10000)
                << written.substring (start, written.indexOfChar (start, ';') + 1);
        }

        const auto read = XmlTextScreen::parse (bytes.getData(), bytes.getDataSize());
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->getChildByName ("VALUE")->getStringAttribute ("val"), c.read);
    }
}
