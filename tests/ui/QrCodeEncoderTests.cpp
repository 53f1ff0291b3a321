// The QR encoder checked against independent tools: zbarimg must read every mask back to the
// text, and the data modules must equal those qrencode places for the same symbol.

#include "support/QrCodeReader.h"
#include "ui/QrCodeEncoder.h"

#include <gtest/gtest.h>

using corvanta::ui::QrCodeEncoder;

namespace
{
// Every matrix here is set beside qrencode's version 4 drawing, whose line count and line width
// are checked against this value, so it is the version 4 side of 33 modules.
constexpr int size = QrCodeEncoder::modulesPerSide;

// One input text with the UTF-8 byte count it must have; the byte count is asserted first, so a
// mistyped literal fails there and does not quietly test another length.
struct TextCase
{
    const char* label;
    juce::String text;
    size_t expectedBytes;
};

// The byte escapes in the literals are UTF-8, so they are read through CharPointer_UTF8 and not
// through juce::String's plain char constructor.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Lengths run from 1 byte up to 62, the most version 4-M takes in byte mode: 4 mode bits, 8 count
// bits and 62 × 8 data bits make 508 of its 512 data bits. Each length comes as ASCII and as
// UTF-8, so multi-byte characters are counted as bytes.
std::vector<TextCase> textCases()
{
    return {
        { "1 byte", "x", 1 },
        { "17 bytes ASCII", "http://10.0.0.7:1", 17 },
        { "17 bytes UTF-8", utf8 ("caf\xc3\xa9 \xe2\x82\xac 1234567"), 17 },
        { "40 bytes ASCII", "http://192.168.178.23:47111/?page=mixer1", 40 },
        { "40 bytes UTF-8", utf8 ("B\xc3\xbchne \xe2\x80\x93 Kan\xc3\xa4le 1-8, Regler & Kn\xc3\xb6pfe"), 40 },
        { "62 bytes ASCII", "http://192.168.100.200:47111/control/page/with/a/long/path/xyz", 62 },
        { "62 bytes UTF-8", utf8 ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac fa\xc3\xa7" "ade na\xc3\xafve r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 Stra\xc3\x9f" "e 12 \xc3\xa0 Z\xc3\xbcrich 12"), 62 },
    };
}

// Returns the command's standard output, or an empty string when it cannot start; an empty result
// then fails the caller's line-count check and is never parsed.
juce::String runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output;
}

/** qrencode's symbol for the exact bytes, read from its text drawing (two characters a module). */
std::optional<QrCodeEncoder::Matrix> encodeWithQrencode (const juce::String& text, const juce::File& folder)
{
    // The bytes go to a file that qrencode reads with -r, so exactly these UTF-8 bytes are
    // encoded. -8 forces byte mode, -v 4 and -l M set the same version and level as ours, and -m 0
    // drops the margin so the drawing starts at module (0, 0).
    const auto input = folder.getNonexistentChildFile ("text", ".bin");
    input.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // Trailing line breaks are trimmed so fromLines yields exactly one line per module row, with
    // no empty line at the end.
    const auto lines = juce::StringArray::fromLines (runTool ({ "qrencode", "-v", "4", "-l", "M", "-8", "-t", "ASCII", "-m", "0", "-r", input.getFullPathName() }).trimCharactersAtEnd ("\r\n"));

    if (lines.size() != size)
        return std::nullopt;

    QrCodeEncoder::Matrix modules {};

    for (int row = 0; row < size; ++row)
    {
        // Each module is drawn as two characters, '#' when dark, so column c is read at character
        // 2c.
        if (lines[row].length() != 2 * size)
            return std::nullopt;

        for (int column = 0; column < size; ++column)
            modules[(size_t) row][(size_t) column] = lines[row][2 * column] == '#' ? 1 : 0;
    }

    return modules;
}

/** The mask a symbol's first copy of the format information names. */
int readMask (const QrCodeEncoder::Matrix& modules)
{
    QrCodeEncoder::Symbol probe;
    probe.modules = modules;

    // Draws each of the 8 masks' format bits into a fresh symbol and compares only the flagged
    // modules inside the top-left 9 × 9 corner, where the first copy lies; -1 means no mask
    // matched.
    for (int mask = 0; mask < 8; ++mask)
    {
        QrCodeEncoder::Symbol drawn;
        QrCodeEncoder::drawFormatBits (drawn, mask);
        bool matches = true;

        for (int row = 0; row < size && matches; ++row)
            for (int column = 0; column < size && matches; ++column)
                if (drawn.functionFlags[(size_t) row][(size_t) column] != 0 && (row < 9 && column < 9))
                    matches = drawn.modules[(size_t) row][(size_t) column] == modules[(size_t) row][(size_t) column];

        if (matches)
            return mask;
    }

    return -1;
}

class QrCodeEncoderTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under this test process's own HOME: test processes run side by side, and two that picked
        // the same free name in a shared folder would race to make it.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("qr-test", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    // Removes the folder with every qrencode input written into it.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (QrCodeEncoderTools, ZbarReadsEveryMaskBackToTheText)
{
    for (auto& textCase : textCases())
    {
        SCOPED_TRACE (textCase.label);
        ASSERT_EQ (textCase.text.getNumBytesAsUTF8(), textCase.expectedBytes);

        // Each mask is forced in turn, so all 8 mask patterns are shown readable, not only the one
        // the penalty score picks.
        for (int mask = 0; mask < 8; ++mask)
        {
            SCOPED_TRACE ("mask " + juce::String (mask));
            const auto symbol = QrCodeEncoder::encode (textCase.text, mask);
            ASSERT_TRUE (symbol.has_value());
            EXPECT_EQ (symbol->mask, mask);
            // In version 4 the dark module sits at row 4 × 4 + 9 = 25, column 8.
            EXPECT_EQ (symbol->modules[25][8], 1) << "the always-dark module";
            // The format bits must name the mask that was applied, or a reader would unmask with
            // the wrong pattern.
            EXPECT_EQ (readMask (symbol->modules), mask);

            EXPECT_EQ (corvanta::test::readQrCode (QrCodeEncoder::renderImage (symbol->modules)), textCase.text);
        }

        // The symbol the program shows, with the mask of lowest penalty.
        EXPECT_EQ (corvanta::test::readQrCode (QrCodeEncoder::makeImage (textCase.text)), textCase.text);
    }
}

TEST_F (QrCodeEncoderTools, DataModulesEqualThoseOfQrencodeBeforeMasking)
{
    QrCodeEncoder::Symbol layout;
    // Function patterns and format bits are drawn first, so placeData passes over every module
    // they flag.
    QrCodeEncoder::drawFunctionPatterns (layout);
    QrCodeEncoder::drawFormatBits (layout, 0);

    // Which modules carry one of the 800 bits, and which are the remainder left over.
    auto carriers = layout;
    // Placing 800 set bits without a mask (-1) turns every data-carrying module dark, and the free
    // modules that stay light are the remainder. Version 4 has 807 free modules for its 100
    // codewords of 800 bits, which leaves 7.
    QrCodeEncoder::placeData (carriers, std::vector<bool> (800, true), -1);

    int dataModules = 0, remainderModules = 0;

    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column)
            if (layout.functionFlags[(size_t) row][(size_t) column] == 0)
                ++(carriers.modules[(size_t) row][(size_t) column] != 0 ? dataModules : remainderModules);

    ASSERT_EQ (dataModules, 800);
    ASSERT_EQ (remainderModules, 7);

    for (auto& textCase : textCases())
    {
        SCOPED_TRACE (textCase.label);
        const auto reference = encodeWithQrencode (textCase.text, folder);
        ASSERT_TRUE (reference.has_value()) << "qrencode gave no version 4 symbol";

        // qrencode picks its own mask; reading it back lets the comparison below undo that mask.
        const auto referenceMask = readMask (*reference);
        ASSERT_GE (referenceMask, 0);

        auto ours = layout;
        // Our codewords are placed unmasked, so they can be compared with the reference once its
        // mask is undone.
        QrCodeEncoder::placeData (ours, QrCodeEncoder::makeCodewordBits (juce::MemoryBlock (textCase.text.toRawUTF8(), textCase.text.getNumBytesAsUTF8())), -1);

        int differences = 0;

        for (int row = 0; row < size; ++row)
        {
            for (int column = 0; column < size; ++column)
            {
                // Function and remainder modules take no part in the data comparison, but
                // remainder modules must still stay light in our placement.
                if (carriers.functionFlags[(size_t) row][(size_t) column] != 0 || carriers.modules[(size_t) row][(size_t) column] == 0)
                {
                    if (carriers.functionFlags[(size_t) row][(size_t) column] == 0)
                    {
                        EXPECT_EQ (ours.modules[(size_t) row][(size_t) column], 0) << "remainder module " << row << ", " << column;
                    }

                    continue;
                }

                // XOR with the reference's mask bit gives the unmasked value: a dark module under
                // a set mask bit was light before masking.
                const auto unmasked = reference->at ((size_t) row)[(size_t) column] != (QrCodeEncoder::maskBit (referenceMask, row, column) ? 1 : 0);
                differences += (unmasked ? 1 : 0) != ours.modules[(size_t) row][(size_t) column] ? 1 : 0;
            }
        }

        EXPECT_EQ (differences, 0);

        // The function patterns are the same too, whichever mask each encoder chose.
        auto oursMasked = *QrCodeEncoder::encode (textCase.text, referenceMask);
        for (int row = 0; row < size; ++row)
            for (int column = 0; column < size; ++column)
                if (oursMasked.functionFlags[(size_t) row][(size_t) column] != 0)
                {
                    EXPECT_EQ (oursMasked.modules[(size_t) row][(size_t) column], reference->at ((size_t) row)[(size_t) column])
                        << "function module " << row << ", " << column;
                }
    }
}

TEST (QrCodeEncoder, RefusesTextsItCannotHold)
{
    struct Case
    {
        const char* label;
        juce::String text;
        bool valid;
    };

    // 62 bytes is the version 4-M limit in byte mode; 63 ASCII bytes and 21 three-byte characters,
    // also 63 bytes, each need 4 + 8 + 504 = 516 bits against 512. Empty text is refused as well.
    const Case cases[] = {
        { "empty", {}, false },
        { "62 bytes", juce::String::repeatedString ("a", 62), true },
        { "63 bytes", juce::String::repeatedString ("a", 63), false },
        { "21 three-byte characters", juce::String::repeatedString (utf8 ("\xe2\x82\xac"), 21), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto image = QrCodeEncoder::makeImage (c.text);
        // makeImage reports a refusal with an invalid image.
        EXPECT_EQ (image.isValid(), c.valid);

        if (c.valid)
        {
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (192, 192));
            // Pixels near two opposite corners must be white, so the symbol is drawn with a light
            // border around it.
            EXPECT_EQ (image.getPixelAt (9, 9), juce::Colours::white) << "quiet zone";
            EXPECT_EQ (image.getPixelAt (186, 186), juce::Colours::white) << "quiet zone";
        }
    }
}

TEST (QrCodeEncoder, AnAddressFillsTwentySevenCodewordsAndPadsTheRest)
{
    const juce::String address ("http://192.168.1.23:47111");
    ASSERT_EQ (address.length(), 25);

    // 25 bytes fill 4 + 8 + 200 = 212 bits, and 4 terminator bits make 216, which is 27 codewords;
    // pad codewords fill the other 37 of the 64 data codewords.
    const auto bits = QrCodeEncoder::makeCodewordBits (juce::MemoryBlock (address.toRawUTF8(), 25));
    // 800 bits are the 100 codewords, data and error correction together, of a version 4-M symbol.
    ASSERT_EQ (bits.size(), 800u);

    // Interleaved: even codewords from block 1, odd ones from block 2.
    const auto codeword = [&bits] (int index)
    {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit)
            value = (value << 1) | (bits[(size_t) (index * 8 + bit)] ? 1 : 0);
        return value;
    };

    EXPECT_EQ (codeword (0), 0x41);          // 0100 and the high nibble of the count 25
    EXPECT_EQ (codeword (2), 0x96);          // the count's low nibble and the high nibble of 'h'
    EXPECT_EQ (codeword (2 * 26), 0x10);     // codeword 26: the last nibble of '1' and the terminator
    EXPECT_EQ (codeword (2 * 27), 0xec);     // the first pad codeword
    EXPECT_EQ (codeword (2 * 28), 0x11);
}
