#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace corvanta::ui
{
/** Encodes a short text as a QR code of one fixed kind: version 4 (33 x 33 modules), error
    correction level M, byte mode, which holds up to 62 bytes of UTF-8.

    Two deliberate simplifications against the standard's reference encoder: the mask penalty
    has no term for finder-like patterns, and the seven remainder modules stay light whatever
    the mask. Readers accept both.
*/
class QrCodeEncoder
{
public:
    static constexpr int modulesPerSide = 33;
    static constexpr int maximumBytes = 62;
    static constexpr int imageSize = 192;

    using Matrix = std::array<std::array<juce::uint8, modulesPerSide>, modulesPerSide>;

    struct Symbol
    {
        Matrix modules {};      // 1 dark, 0 light
        Matrix functionFlags {}; // 1 where a module belongs to a function pattern or the format information
        int mask = 0;
    };

    /** The QR code of the text as a 192 x 192 image with a 4-module quiet zone, or the null
        image when the text is empty or longer than 62 bytes in UTF-8. */
    static juce::Image makeImage (const juce::String& text);

    /** The symbol with the mask of lowest penalty, or with the given mask when one is forced;
        nothing when the text is refused. */
    static std::optional<Symbol> encode (const juce::String& text, std::optional<int> forcedMask = std::nullopt);

    /** The 800 bits of interleaved data and error-correction codewords for the given bytes. */
    static std::vector<bool> makeCodewordBits (const juce::MemoryBlock& bytes);

    /** Finders with separators, timing and alignment patterns, each module drawn also flagged. */
    static void drawFunctionPatterns (Symbol& symbol);

    /** Format information for level M and the mask, and the always-dark module. */
    static void drawFormatBits (Symbol& symbol, int mask);

    /** Places the bits in the unflagged modules in zig-zag order, XORed with the mask's
        condition; a mask below 0 places them unmasked. Remainder modules stay light. */
    static void placeData (Symbol& symbol, const std::vector<bool>& bits, int mask);

    static bool maskBit (int mask, int row, int column);
    static int computePenalty (const Matrix& modules);
    static int computeFormatBits (int mask);
    static std::array<juce::uint8, 18> computeEccBytes (const juce::uint8* data, int length);
    static juce::uint8 gfMultiply (juce::uint8 a, juce::uint8 b);

    /** Draws the symbol black on white at 192 x 192 pixels. */
    static juce::Image renderImage (const Matrix& modules);

private:
    static void drawFinderPattern (Symbol& symbol, int top, int left);
    static void drawAlignmentPattern (Symbol& symbol, int centreRow, int centreColumn);
    static void setFunctionModule (Symbol& symbol, int row, int column, bool dark);
};
} // namespace corvanta::ui
