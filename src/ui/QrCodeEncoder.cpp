/*
 * Builds a QR symbol of one fixed size from text and renders it. encode turns the UTF-8 bytes into
 * an 800-bit stream of interleaved data and error-correction codewords and draws the function
 * patterns once into a base symbol. For each allowed mask it then copies that base, adds the
 * format bits and the masked data, and keeps the copy with the lowest computePenalty score.
 * functionFlags marks the modules that placeData must skip, and makeImage chains encode and
 * renderImage.
 */
#include "QrCodeEncoder.h"

#include <climits>

namespace corvanta::ui
{
namespace
{
constexpr int size = QrCodeEncoder::modulesPerSide;
constexpr int dataCodewords = 64;
constexpr int blockLength = 32;
constexpr int eccPerBlock = 18;
constexpr int totalBits = (dataCodewords + 2 * eccPerBlock) * 8;
constexpr int dataCapacityBits = dataCodewords * 8;

void appendBits (std::vector<bool>& bits, int value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bits.push_back (((value >> i) & 1) != 0);
}

// Runs of five or more modules of one colour cost the run length minus 2: a run of 5 costs 3, a
// run of 7 costs 5, and a run of 4 costs nothing.
int addRunPenalty (int runLength)
{
    return runLength >= 5 ? runLength - 2 : 0;
}
} // namespace

// Multiplies in GF(256) from b's top bit down. Each step doubles result, XORing 0x11d when the
// doubling carries out of 8 bits, then adds a if b's bit is set. For a = 0x80 and b = 2, result is
// 0x80 after bit 1 and 0x100 ^ 0x11d = 0x1d after bit 0.
juce::uint8 QrCodeEncoder::gfMultiply (juce::uint8 a, juce::uint8 b)
{
    int result = 0;

    for (int i = 7; i >= 0; --i)
    {
        result = (result << 1) ^ ((result >> 7) * 0x11d);
        result ^= ((b >> i) & 1) * a;
    }

    return (juce::uint8) result;
}

std::array<juce::uint8, 18> QrCodeEncoder::computeEccBytes (const juce::uint8* data, int length)
{
    // The generator is the product of (x - 2^i) for i = 0 to 17, kept without its leading 1.
    std::array<juce::uint8, eccPerBlock> generator {};
    // Coefficients are held highest degree first, so index 17 is the constant term; setting it to
    // 1 starts the product at 1.
    generator[eccPerBlock - 1] = 1;
    juce::uint8 root = 1;

    for (int i = 0; i < eccPerBlock; ++i)
    {
        for (int j = 0; j < eccPerBlock; ++j)
        {
            generator[(size_t) j] = gfMultiply (generator[(size_t) j], root);

            if (j + 1 < eccPerBlock)
                generator[(size_t) j] ^= generator[(size_t) j + 1];
        }

        root = gfMultiply (root, 0x02);
    }

    std::array<juce::uint8, eccPerBlock> remainder {};

    for (int i = 0; i < length; ++i)
    {
        // This is long division by the generator. The next data byte XOR the leading remainder
        // term gives the factor, the remainder shifts one place, and factor times the generator is
        // XORed in. After length bytes, what remains is the 18 error-correction bytes.
        const auto factor = (juce::uint8) (data[i] ^ remainder[0]);
        std::copy (remainder.begin() + 1, remainder.end(), remainder.begin());
        remainder[eccPerBlock - 1] = 0;

        for (size_t j = 0; j < remainder.size(); ++j)
            remainder[j] ^= gfMultiply (generator[j], factor);
    }

    return remainder;
}

std::vector<bool> QrCodeEncoder::makeCodewordBits (const juce::MemoryBlock& bytes)
{
    std::vector<bool> bits;
    // A 4-bit mode indicator and an 8-bit byte count come first; 62 bytes give 4 + 8 + 496 = 508
    // bits, within the 512-bit capacity.
    appendBits (bits, 0b0100, 4);
    appendBits (bits, (int) bytes.getSize(), 8);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        appendBits (bits, (juce::uint8) bytes[i], 8);

    // Up to four zero bits end the data, but never past capacity: 62 bytes get all four (508 to
    // 512), and a 1-byte text goes from 20 to 24 bits.
    for (int terminator = 0; terminator < 4 && (int) bits.size() < dataCapacityBits; ++terminator)
        bits.push_back (false);

    while (bits.size() % 8 != 0)
        bits.push_back (false);

    std::array<juce::uint8, dataCodewords> codewords {};
    size_t count = 0;

    for (; count < bits.size() / 8 && count < codewords.size(); ++count)
    {
        int value = 0;

        for (size_t bit = 0; bit < 8; ++bit)
            value = (value << 1) | (bits[count * 8 + bit] ? 1 : 0);

        codewords[count] = (juce::uint8) value;
    }

    // Leftover codewords alternate 0xec and 0x11, starting with 0xec; a 1-byte text fills
    // codewords 3 to 63 this way.
    for (bool first = true; count < codewords.size(); ++count, first = ! first)
        codewords[count] = first ? 0xec : 0x11;

    const auto firstEcc = computeEccBytes (codewords.data(), blockLength);
    const auto secondEcc = computeEccBytes (codewords.data() + blockLength, blockLength);

    std::vector<bool> stream;
    stream.reserve (totalBits);

    // Data codewords alternate between the two blocks (block 1 byte 0, block 2 byte 0, and so on),
    // then the error-correction bytes alternate the same way.
    for (int k = 0; k < blockLength; ++k)
    {
        appendBits (stream, codewords[(size_t) k], 8);
        appendBits (stream, codewords[(size_t) (blockLength + k)], 8);
    }

    for (size_t k = 0; k < eccPerBlock; ++k)
    {
        appendBits (stream, firstEcc[k], 8);
        appendBits (stream, secondEcc[k], 8);
    }

    return stream;
}

void QrCodeEncoder::setFunctionModule (Symbol& symbol, int row, int column, bool dark)
{
    symbol.modules[(size_t) row][(size_t) column] = dark ? 1 : 0;
    symbol.functionFlags[(size_t) row][(size_t) column] = 1;
}

void QrCodeEncoder::drawFinderPattern (Symbol& symbol, int top, int left)
{
    for (int dy = -1; dy <= 7; ++dy)
    {
        for (int dx = -1; dx <= 7; ++dx)
        {
            const auto row = top + dy, column = left + dx;

            if (row < 0 || row >= size || column < 0 || column >= size)
                continue;

            // Chebyshev distance from the centre over a 9 x 9 square that includes the separator:
            // 0 and 1 form the dark core, 2 a light ring, 3 the dark outer ring, and 4 the light
            // separator. Squares outside the symbol are clipped.
            const auto distance = std::max (std::abs (dx - 3), std::abs (dy - 3));
            setFunctionModule (symbol, row, column, distance != 2 && distance != 4);
        }
    }
}

void QrCodeEncoder::drawAlignmentPattern (Symbol& symbol, int centreRow, int centreColumn)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            setFunctionModule (symbol, centreRow + dy, centreColumn + dx, std::max (std::abs (dx), std::abs (dy)) != 1);
}

void QrCodeEncoder::drawFunctionPatterns (Symbol& symbol)
{
    drawFinderPattern (symbol, 0, 0);
    drawFinderPattern (symbol, 0, size - 7);
    drawFinderPattern (symbol, size - 7, 0);

    // Timing lines run along row 6 and column 6 between the finders, dark on even indices, from 8
    // to size - 9 = 24.
    for (int i = 8; i <= size - 9; ++i)
    {
        setFunctionModule (symbol, 6, i, i % 2 == 0);
        setFunctionModule (symbol, i, 6, i % 2 == 0);
    }

    drawAlignmentPattern (symbol, 26, 26);
}

int QrCodeEncoder::computeFormatBits (int mask)
{
    // Five data bits hold the level in the top two and the mask in the low three. The 10-bit
    // remainder by 0x537 is appended, and all 15 bits are XORed with 0x5412. Mask 0 gives data 0,
    // remainder 0 and result 0x5412.
    const auto data = (0b00 << 3) | (mask & 7); // level M is 00
    auto remainder = data;

    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);

    return ((data << 10) | (remainder & 0x3ff)) ^ 0x5412;
}

void QrCodeEncoder::drawFormatBits (Symbol& symbol, int mask)
{
    const auto bits = computeFormatBits (mask);
    const auto bit = [bits] (int i) { return ((bits >> i) & 1) != 0; };

    // The first copy runs down column 8, then along row 8 around the top-left finder, skipping the
    // timing module at row 6 and column 6. The second copy is split between row 8 under the
    // top-right finder and column 8 beside the bottom-left finder.
    for (int i = 0; i <= 5; ++i)
        setFunctionModule (symbol, i, 8, bit (i));

    setFunctionModule (symbol, 7, 8, bit (6));
    setFunctionModule (symbol, 8, 8, bit (7));
    setFunctionModule (symbol, 8, 7, bit (8));

    for (int i = 9; i < 15; ++i)
        setFunctionModule (symbol, 8, 14 - i, bit (i));

    for (int i = 0; i < 8; ++i)
        setFunctionModule (symbol, 8, size - 1 - i, bit (i));

    for (int i = 8; i < 15; ++i)
        setFunctionModule (symbol, size - 15 + i, 8, bit (i));

    setFunctionModule (symbol, size - 8, 8, true);
}

bool QrCodeEncoder::maskBit (int mask, int row, int column)
{
    const auto i = row, j = column;

    switch (mask)
    {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

void QrCodeEncoder::placeData (Symbol& symbol, const std::vector<bool>& bits, int mask)
{
    size_t next = 0;
    bool upward = true;

    for (int right = size - 1; right >= 1; right -= 2)
    {
        // Column 6 holds the vertical timing line, so from there the column pairs shift left by
        // one: (5,4), (3,2), (1,0).
        if (right == 6)
            right = 5;

        for (int step = 0; step < size; ++step)
        {
            const auto row = upward ? size - 1 - step : step;

            for (int column : { right, right - 1 })
            {
                if (symbol.functionFlags[(size_t) row][(size_t) column] != 0)
                    continue;

                // The remainder modules after the last codeword stay light and unmasked.
                if (next >= bits.size())
                {
                    symbol.modules[(size_t) row][(size_t) column] = 0;
                    continue;
                }

                const auto bit = bits[next++];
                // A bit is flipped where the mask condition holds; with a mask below 0 the
                // condition is false and the bit goes in unchanged.
                symbol.modules[(size_t) row][(size_t) column] = (bit != (mask >= 0 && maskBit (mask, row, column))) ? 1 : 0;
            }
        }

        upward = ! upward;
    }
}

int QrCodeEncoder::computePenalty (const Matrix& modules)
{
    int penalty = 0;

    for (int line = 0; line < size; ++line)
    {
        for (const bool alongRow : { true, false })
        {
            int runLength = 0;
            int runColour = -1;

            for (int k = 0; k < size; ++k)
            {
                const int colour = alongRow ? modules[(size_t) line][(size_t) k] : modules[(size_t) k][(size_t) line];

                if (colour == runColour)
                {
                    ++runLength;
                    continue;
                }

                // A run ends when the colour changes; runColour starts at -1, so the first module
                // opens a run without adding anything.
                penalty += addRunPenalty (runLength);
                runColour = colour;
                runLength = 1;
            }

            penalty += addRunPenalty (runLength);
        }
    }

    int darkCount = 0;

    for (int row = 0; row < size; ++row)
    {
        for (int column = 0; column < size; ++column)
        {
            const auto colour = modules[(size_t) row][(size_t) column];
            darkCount += colour;

            if (row + 1 < size && column + 1 < size
                && colour == modules[(size_t) row][(size_t) column + 1]
                && colour == modules[(size_t) row + 1][(size_t) column]
                && colour == modules[(size_t) row + 1][(size_t) column + 1])
                penalty += 3;
        }
    }

    const auto total = size * size;
    // Adds ten points for each full 5% that the dark share strays from half of the 1089 modules.
    // With 600 dark, |12000 - 10890| / 1089 = 1, so 10 points; with 545 dark, 0.
    penalty += 10 * (std::abs (20 * darkCount - 10 * total) / total);
    return penalty;
}

std::optional<QrCodeEncoder::Symbol> QrCodeEncoder::encode (const juce::String& text, std::optional<int> forcedMask)
{
    const auto utf8 = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();

    // The limit counts UTF-8 bytes, not characters: 40 two-byte letters make 80 bytes and are
    // refused.
    if (length == 0 || length > (size_t) maximumBytes)
        return std::nullopt;

    const auto bits = makeCodewordBits (juce::MemoryBlock (utf8, length));

    Symbol base;
    drawFunctionPatterns (base);

    std::optional<Symbol> best;
    auto lowestPenalty = INT_MAX;

    for (int mask = 0; mask < 8; ++mask)
    {
        // A forced mask outside 0 to 7 matches no pass, so best stays empty and the result is
        // nothing.
        if (forcedMask.has_value() && *forcedMask != mask)
            continue;

        auto trial = base;
        trial.mask = mask;
        drawFormatBits (trial, mask);
        placeData (trial, bits, mask);

        const auto penalty = computePenalty (trial.modules);

        // Only a strictly lower penalty replaces best, so on a tie the lower mask number is kept.
        if (penalty < lowestPenalty)
        {
            lowestPenalty = penalty;
            best = trial;
        }
    }

    return best;
}

juce::Image QrCodeEncoder::renderImage (const Matrix& modules)
{
    juce::Image image (juce::Image::ARGB, imageSize, imageSize, true, juce::NativeImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);

    // The eight extra modules in the divisor leave a 4-module quiet zone on each side; 192 / 41 is
    // about 4.68 pixels per module, so modules sit at fractional positions.
    const auto moduleSize = (float) imageSize / (float) (size + 8);

    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column)
            if (modules[(size_t) row][(size_t) column] != 0)
                g.fillRect ((float) (column + 4) * moduleSize, (float) (row + 4) * moduleSize, moduleSize, moduleSize);

    return image;
}

juce::Image QrCodeEncoder::makeImage (const juce::String& text)
{
    if (const auto symbol = encode (text))
        return renderImage (symbol->modules);

    return {};
}
} // namespace corvanta::ui
