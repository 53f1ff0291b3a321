#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvanta::test
{
/** Writes DNS wire bytes by hand, so tests state every byte they expect. */
class DnsBytes
{
public:
    DnsBytes& u8 (int value);
    DnsBytes& u16 (int value);
    DnsBytes& u32 (std::uint32_t value);
    DnsBytes& text (const std::string& bytes);

    /** Each label with its length byte, then the zero byte; "." alone is the root. */
    DnsBytes& name (const std::string& dottedName);

    /** One resource record: owner, type, class, TTL, then RDLENGTH and the data. */
    DnsBytes& record (const std::string& owner, int type, int recordClass, std::uint32_t ttl, const DnsBytes& data);

    DnsBytes& append (const DnsBytes& other);

    const std::vector<std::uint8_t>& bytes() const { return data; }
    std::size_t size() const { return data.size(); }
    juce::MemoryBlock block() const { return { data.data(), data.size() }; }

private:
    std::vector<std::uint8_t> data;
};

struct DnsQuestion
{
    std::string name;
    int type;
    int questionClass = 1;
};

/** A query header (the given ID and flags, the question count) followed by the questions. */
DnsBytes makeQuery (int id, std::initializer_list<DnsQuestion> questions, int flags = 0);

/** One record of a received message, read back for assertions. */
struct DnsRecord
{
    std::string owner;
    int type = 0;
    int recordClass = 0;
    std::uint32_t ttl = 0;
    std::vector<std::uint8_t> data;
};

/** A received reply, read back: header fields and every record of the answer and additional
    sections. Names must be uncompressed. ok is false when the bytes do not parse.
*/
struct DnsReply
{
    bool ok = false;
    int id = 0, flags = 0, questionCount = 0, answerCount = 0, authorityCount = 0, additionalCount = 0;
    std::vector<DnsRecord> records;

    static DnsReply parse (const void* data, std::size_t size);
    static DnsReply parse (const juce::MemoryBlock& block) { return parse (block.getData(), block.getSize()); }
};

std::string toHex (const void* data, std::size_t size);
inline std::string toHex (const juce::MemoryBlock& block) { return toHex (block.getData(), block.getSize()); }
inline std::string toHex (const DnsBytes& bytes) { return toHex (bytes.bytes().data(), bytes.size()); }
} // namespace corvanta::test
