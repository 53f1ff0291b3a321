/*
 * Builds DNS messages for tests and parses replies. DnsBytes appends big-endian integers,
 * length-prefixed names and whole resource records through chained calls, and makeQuery uses it to
 * write a query header and its questions. DnsReply::parse walks a message with a bounds-checked
 * reader and collects every answer, authority and additional record.
 */
#include "support/DnsTestMessages.h"

namespace corvanta::test
{
DnsBytes& DnsBytes::u8 (int value)
{
    data.push_back ((std::uint8_t) value);
    return *this;
}

DnsBytes& DnsBytes::u16 (int value)
{
    // Values are written high byte first. For example, 0x1234 becomes 0x12, 0x34.
    return u8 ((value >> 8) & 0xff).u8 (value & 0xff);
}

DnsBytes& DnsBytes::u32 (std::uint32_t value)
{
    return u16 ((int) (value >> 16)).u16 ((int) (value & 0xffff));
}

DnsBytes& DnsBytes::text (const std::string& bytes)
{
    data.insert (data.end(), bytes.begin(), bytes.end());
    return *this;
}

// Each label is written as its length followed by its bytes, and a zero byte ends the name. Empty
// labels from repeated, leading or trailing dots are skipped. For example, "a.bc" becomes 01 'a'
// 02 'b' 'c' 00.
DnsBytes& DnsBytes::name (const std::string& dottedName)
{
    std::size_t start = 0;

    while (start < dottedName.size())
    {
        const auto end = dottedName.find ('.', start);
        const auto label = dottedName.substr (start, end == std::string::npos ? std::string::npos : end - start);

        if (! label.empty())
            u8 ((int) label.size()).text (label);

        if (end == std::string::npos)
            break;

        start = end + 1;
    }

    return u8 (0);
}

DnsBytes& DnsBytes::record (const std::string& owner, int type, int recordClass, std::uint32_t ttl, const DnsBytes& recordData)
{
    // The record-data length field is taken from the size of recordData.
    return name (owner).u16 (type).u16 (recordClass).u32 (ttl).u16 ((int) recordData.size()).append (recordData);
}

DnsBytes& DnsBytes::append (const DnsBytes& other)
{
    data.insert (data.end(), other.data.begin(), other.data.end());
    return *this;
}

DnsBytes makeQuery (int id, std::initializer_list<DnsQuestion> questions, int flags)
{
    DnsBytes message;
    // The header holds the id, flags and question count, with the three record counts set to zero.
    message.u16 (id).u16 (flags).u16 ((int) questions.size()).u16 (0).u16 (0).u16 (0);

    for (const auto& question : questions)
        message.name (question.name).u16 (question.type).u16 (question.questionClass);

    return message;
}

namespace
{
// A read past the end clears ok and returns 0, so later reads carry on harmlessly and callers
// check ok only once.
struct Reader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    bool ok = true;

    int u8()
    {
        if (position >= size)
        {
            ok = false;
            return 0;
        }

        return data[position++];
    }

    int u16() { return (u8() << 8) | u8(); }
    std::uint32_t u32() { return ((std::uint32_t) u16() << 16) | (std::uint32_t) u16(); }

    std::string name()
    {
        std::string result;

        // A length above 63, which covers compression pointers, or a label running past the end
        // fails the read.
        for (int length = u8(); ok && length != 0; length = u8())
        {
            if (length > 63 || position + (std::size_t) length > size)
            {
                ok = false;
                break;
            }

            if (! result.empty())
                result += '.';

            result.append (reinterpret_cast<const char*> (data + position), (std::size_t) length);
            position += (std::size_t) length;
        }

        return result;
    }
};
} // namespace

DnsReply DnsReply::parse (const void* bytes, std::size_t size)
{
    DnsReply reply;
    Reader reader { static_cast<const std::uint8_t*> (bytes), size };

    reply.id = reader.u16();
    reply.flags = reader.u16();
    reply.questionCount = reader.u16();
    reply.answerCount = reader.u16();
    reply.authorityCount = reader.u16();
    reply.additionalCount = reader.u16();

    for (int i = 0; i < reply.questionCount && reader.ok; ++i)
    {
        reader.name();
        // This reads the question's type and class together as one 32-bit value and discards them.
        reader.u32();
    }

    for (int i = 0; i < reply.answerCount + reply.authorityCount + reply.additionalCount && reader.ok; ++i)
    {
        DnsRecord record;
        record.owner = reader.name();
        record.type = reader.u16();
        record.recordClass = reader.u16();
        record.ttl = reader.u32();
        const auto length = (std::size_t) reader.u16();

        // Record data that would run past the end returns a default reply with no records.
        if (! reader.ok || reader.position + length > size)
            return {};

        record.data.assign (reader.data + reader.position, reader.data + reader.position + length);
        reader.position += length;
        reply.records.push_back (std::move (record));
    }

    // The parse succeeds only when every byte was consumed, so trailing bytes also fail it.
    reply.ok = reader.ok && reader.position == size;
    return reply;
}

// Writes lowercase hex pairs separated by spaces. For example, bytes 0xab, 0x01 give "ab 01".
std::string toHex (const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string result;

    for (std::size_t i = 0; i < size; ++i)
    {
        const auto byte = static_cast<const std::uint8_t*> (data)[i];

        if (i > 0)
            result += ' ';

        result += digits[byte >> 4];
        result += digits[byte & 15];
    }

    return result;
}
} // namespace corvanta::test
