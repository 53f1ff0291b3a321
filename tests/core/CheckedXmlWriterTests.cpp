#include "core/CheckedXmlWriter.h"
#include "core/XmlTextScreen.h"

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
    value->setAttribute ("val", broken ("/home/u/Lieder \xed\xa0\x80"));
    document.createNewChildElement ("NOTE")->addTextElement (broken ("\xed\xb6\x81 and \xf0\x9f\xa5\x81"));

    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (CheckedXmlWriter::write (document, {}, bytes));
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

    for (int depth = 1; depth <= XmlTextScreen::maximumDepth; ++depth)
        innermost = innermost->createNewChildElement ("a");

    juce::MemoryOutputStream bytes;
    bytes << "left from before";
    EXPECT_FALSE (CheckedXmlWriter::write (document, {}, bytes));
    EXPECT_EQ (bytes.getDataSize(), 0u);
}
