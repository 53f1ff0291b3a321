/*
 * Tests XmlTextScreen, which stands before the framework's XML parser: accepts judges a text, and
 * parse returns a document or nullptr. Both refuse texts that stall or harm that parser, malformed
 * markup, bad encodings and nesting that is too deep. parse also converts UTF-16 that has a byte
 * order mark and reads surrogate-half references, so some texts that accepts refuses still parse.
 * The File overload screens a file's whole content the same way.
 */
#include "core/XmlTextScreen.h"
#include "support/StallingXmlTexts.h"
#include "support/TextEncodings.h"

#include <gtest/gtest.h>

using corvanta::core::XmlTextScreen;

namespace
{
// Passes the string's bytes with their length, so zero bytes inside are screened instead of ending
// the text.
bool accepts (const std::string& text) { return XmlTextScreen::accepts (text.data(), text.size()); }

std::string repeat (const std::string& part, int count)
{
    std::string result;

    for (int i = 0; i < count; ++i)
        result += part;

    return result;
}

// nested (3) gives "<a><a><a>x</a></a></a>": depth elements around one text.
std::string nested (int depth)
{
    return repeat ("<a>", depth) + "x" + repeat ("</a>", depth);
}
} // namespace

TEST (XmlTextScreen, TextsThatStallOrHarmTheFrameworkParserAreRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    // Each case fails for one reason. The accepted cases below include &#1; and &#x10FFFF;, so the
    // refused references lie just past what is allowed. The root-tag case pushes the end of the
    // root's start tag past maximumRootTagEnd bytes.
    const Case cases[] = {
        { "processing instruction after the declaration", "<?xml version=\"1.0\"?><?x?><a/>" },
        { "processing instruction after the root", "<a/><?x?>" },
        { "document type with entities", "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>" },
        { "declaration inside an element", "<a><!ELEMENT b ANY></a>" },
        { "unknown entity", "<a>&e;</a>" },
        { "character reference cut short at the end", "<a b=\"&#x" },
        { "hexadecimal reference without digits", "<a>&#x;</a>" },
        { "reference to character zero", "<a>&#0;</a>" },
        { "reference beyond Unicode", "<a>&#x110000;</a>" },
        { "reference with too many digits", "<a>&#00000065;</a>" },
        { "surrogate reference in a document that fails otherwise", "<a b=\"&#55358;&#56641;\">" },
        { "reference without its semicolon", "<a>&amp</a>" },
        { "nesting one level too deep", nested (XmlTextScreen::maximumDepth + 1) },
        { "root start tag ending past the first part", "<a b=\"" + std::string (XmlTextScreen::maximumRootTagEnd, 'x') + "\"/>" },
        { "zero byte", std::string ("<a>\0</a>", 8) },
        { "ill-formed UTF-8", "<a>\xc0\xaf</a>" },
        { "UTF-16 without a byte order mark", std::string ("<\0a\0/\0>\0", 8) },
        { "empty text", "" },
        { "plain words", "just some words" },
        { "element left open", "<a><b></b>" },
        { "end tag of another element", "<a><b></a></b>" },
        { "second root", "<a/><b/>" },
        { "text after the root", "<a/>x" },
        { "less-than sign in an attribute", "<a b=\"<\"/>" },
        { "attribute without quotes", "<a b=1/>" },
        { "attributes without space between", "<a b=\"1\"c=\"2\"/>" },
        { "comment left open", "<a><!-- x</a>" },
        { "CDATA left open", "<a><![CDATA[ x</a>" },
        { "name starting with a digit", "<1a/>" },
    };

    // Copied into a vector so the shared stalling texts can be appended and run through the same
    // two checks.
    std::vector<Case> allCases (std::begin (cases), std::end (cases));

    for (const auto& stalling : corvanta::test::stallingXmlTexts)
        allCases.push_back ({ stalling.what, stalling.text });

    for (const auto& c : allCases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (accepts (c.text));
        // parse must refuse each of these as well; none of them is a UTF-16 text or a
        // surrogate-reference text that only parse admits.
        EXPECT_EQ (XmlTextScreen::parse (c.text.data(), c.text.size()), nullptr);
    }
}

TEST (XmlTextScreen, Utf16WithItsByteOrderMarkIsScreenedAsTheSameText)
{
    const auto plain = juce::String (juce::CharPointer_UTF8 ("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"\xc3\xa9\">\xf0\x9f\x8e\xb9</a>"));

    for (const auto littleEndian : { true, false })
    {
        SCOPED_TRACE (littleEndian ? "little-endian" : "big-endian");
        const auto bytes = corvanta::test::utf16Bytes (plain, littleEndian);
        // accepts screens the bytes as they are and refuses UTF-16. parse converts it first, then
        // screens and parses the result.
        EXPECT_FALSE (XmlTextScreen::accepts (bytes.getData(), bytes.getSize()));

        const auto document = XmlTextScreen::parse (bytes.getData(), bytes.getSize());
        ASSERT_NE (document, nullptr);
        EXPECT_EQ (document->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
        EXPECT_EQ (document->getAllSubText(), juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9")));

        // The stalling texts encoded as UTF-16 are refused too, so converting first does not let
        // them past.
        for (const auto& stalling : corvanta::test::stallingXmlTexts)
        {
            SCOPED_TRACE (stalling.what);
            const auto stallingBytes = corvanta::test::utf16Bytes (stalling.text, littleEndian);
            EXPECT_EQ (XmlTextScreen::parse (stallingBytes.getData(), stallingBytes.getSize()), nullptr);
        }
    }
}

TEST (XmlTextScreen, PlainDocumentsPassAndParse)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* rootTag;
    };

    // A byte order mark before the root is allowed, and so is an end tag with a space before ">".
    // "nesting as deep as allowed" is exactly maximumDepth, one level less than the refused case.
    const Case cases[] = {
        { "declaration and element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"a\" val=\"1\"/>\r\n</PROPERTIES>\r\n", "PROPERTIES" },
        { "byte order mark first", "\xef\xbb\xbf<a/>", "a" },
        { "comments before, inside and after", "<!-- x --><a><!-- <?y?> --></a><!-- z -->", "a" },
        { "CDATA holding markup", "<a><![CDATA[<?x?>U&e;]]></a>", "a" },
        { "every reference form", "<a b='&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#1;&#x10FFFF;'>&#233;</a>", "a" },
        { "names with colon, dot, dash and digits", "<x:a-b.c_1 y:z=\"1\"></x:a-b.c_1 >", "x:a-b.c_1" },
        { "text outside ASCII", "<a b=\"\xc3\xa9\">\xf0\x9f\x8e\xb9</a>", "a" },
        { "nesting as deep as allowed", nested (XmlTextScreen::maximumDepth), "a" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (accepts (c.text));
        const auto document = XmlTextScreen::parse (c.text.data(), c.text.size());
        ASSERT_NE (document, nullptr);
        EXPECT_EQ (document->getTagName(), c.rootTag);
    }
}

TEST (XmlTextScreen, WhatTheFrameworkWritesReadsBackUnchanged)
{
    // The writer puts control characters and everything outside ASCII in character
    // references; control characters are no XML characters, yet a stored name may hold them.
    const juce::String awkward = juce::String ("\x01\t\n\r <&>\"' x") + juce::String::charToString ((juce::juce_wchar) 0xe9)
                               + juce::String::charToString ((juce::juce_wchar) 0x1f3b9)
                               + juce::String::charToString ((juce::juce_wchar) 0xfffe);

    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", awkward);

    // The text the framework writes for the element must pass the screen and read back to the same
    // name, control character included.
    const auto text = root.toString().toStdString();
    ASSERT_TRUE (accepts (text)) << text;

    const auto document = XmlTextScreen::parse (text.data(), text.size());
    ASSERT_NE (document, nullptr);
    ASSERT_NE (document->getChildByName ("VALUE"), nullptr);
    EXPECT_EQ (document->getChildByName ("VALUE")->getStringAttribute ("name"), awkward);
}

TEST (XmlTextScreen, SurrogateReferencesAsEarlierBuildsWroteThemReadAsTheirCharacters)
{
    // Earlier builds spelled a character beyond U+FFFF that reached them as two halves as one
    // reference to each, and a lone half as one reference.
    struct Case
    {
        const char* what;
        std::string value;
        std::u32string expected;
    };

    const char32_t r = 0xfffd;

    // A high half directly followed by a low half becomes one character; any other half becomes
    // one replacement character. With the high half repeated, the first is replaced and the second
    // pairs with the low half.
    const Case cases[] = {
        { "pair in decimal", "&#55358;&#56641; Fill", U"🥁 Fill" },
        { "pair in hexadecimal, any case", "&#xD834;&#xdd1e;", U"𝄞" },
        { "two pairs and text between", "a&#55357;&#56832;b&#55357;&#56833;", U"a😀b😁" },
        { "lone high half", "x&#55296;y", { 'x', r, 'y' } },
        { "lone low half", "&#56320;", { r } },
        { "halves in the wrong order", "&#56641;&#55358;", { r, r } },
        { "halves apart", "&#55358; &#56641;", { r, ' ', r } },
        { "high half twice, then its partner", "&#55358;&#55358;&#56641;", { r, U'🥁' } },
        { "beside the other references", "&amp;&#55358;&#56641;&#233;&lt;", U"&🥁é<" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The value goes into both an attribute and element text, so both are checked against the
        // same expectation.
        const auto text = "<?xml version=\"1.0\"?>\n<a b=\"" + c.value + "\">" + c.value + "</a>";
        EXPECT_FALSE (accepts (text)) << "the screen itself still refuses them: the program never writes them";

        const auto document = XmlTextScreen::parse (text.data(), text.size());
        ASSERT_NE (document, nullptr);

        // Builds the expected framework string from the case's UTF-32 code points.
        const auto expected = juce::String (juce::CharPointer_UTF32 ((const juce::juce_wchar*) c.expected.c_str()));
        EXPECT_EQ (document->getStringAttribute ("b"), expected);
        EXPECT_EQ (document->getAllSubText(), expected);
    }
}

TEST (XmlTextScreen, FilesAreScreenedWhole)
{
    // createTempFile gives an unused path, which is made into a folder for this test.
    const auto folder = juce::File::createTempFile ("screen");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto good = folder.getChildFile ("good.xml");
    const auto stalling = folder.getChildFile ("stalling.xml");
    ASSERT_TRUE (good.replaceWithText ("<a><b/></a>"));
    ASSERT_TRUE (stalling.replaceWithText (corvanta::test::stallingXmlTexts[0].text));

    ASSERT_NE (XmlTextScreen::parse (good), nullptr);
    EXPECT_EQ (XmlTextScreen::parse (good)->getNumChildElements(), 1);
    EXPECT_EQ (XmlTextScreen::parse (stalling), nullptr);
    // A missing file and a folder both give nullptr rather than an empty document.
    EXPECT_EQ (XmlTextScreen::parse (folder.getChildFile ("absent.xml")), nullptr);
    EXPECT_EQ (XmlTextScreen::parse (folder), nullptr);

    folder.deleteRecursively();
}
