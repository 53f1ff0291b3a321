// What the responder reads from a query and the bytes it answers with.

#include "support/DnsTestMessages.h"
#include "web/mdns/BridgeMdnsPublisher.h"

#include <gtest/gtest.h>

using corvanta::test::DnsBytes;
using corvanta::test::makeQuery;
using corvanta::test::toHex;
using corvanta::web::BridgeMdnsPublisher;
using corvanta::web::DnsQuery;
using corvanta::web::DnsQueryKind;

namespace
{
// Checks BridgeMdnsPublisher's two static halves in isolation. parseQuery turns a received
// datagram and its sender port into a DnsQuery, and buildResponse turns a DnsQuery, an interface
// address and a TTL into the reply bytes. The helpers below build the expected records with the
// test's own DnsBytes builder. reply chains parse into buildResponse, so each case states a query
// and the exact hex that must come back. The constants fix the published host, service type,
// instance and service-enumeration names, and the IPv4 address every A record must carry.
const std::string host = "corvanta.local";
const std::string serviceType = "_corvanta._tcp.local";
const std::string instance = "Corvanta._corvanta._tcp.local";
const std::string enumeration = "_services._dns-sd._udp.local";
const juce::String interfaceAddress = "10.77.1.1";

// Standard DNS record type codes; 255 asks for every type of the name.
constexpr int typeA = 1, typePtr = 12, typeTxt = 16, typeSrv = 33, typeAny = 255, typeAaaa = 28;
// In a record, 0x8001 is class IN with the top bit set, the mDNS cache-flush bit for records only
// this responder owns; shared is plain IN, as PTR records are shared between responders.
constexpr int unique = 0x8001, shared = 1;

DnsBytes aRecord (int recordClass, std::uint32_t ttl)
{
    // The four address bytes must equal interfaceAddress, since buildResponse is handed that
    // address and the A record must carry it.
    return DnsBytes().record (host, typeA, recordClass, ttl, DnsBytes().u8 (10).u8 (77).u8 (1).u8 (1));
}

DnsBytes ptrRecord (std::uint32_t ttl)
{
    return DnsBytes().record (serviceType, typePtr, shared, ttl, DnsBytes().name (instance));
}

DnsBytes srvRecord (int recordClass, std::uint32_t ttl)
{
    // SRV data is priority 0, weight 0, port 47111, then the host name as target.
    return DnsBytes().record (instance, typeSrv, recordClass, ttl, DnsBytes().u16 (0).u16 (0).u16 (47111).name (host));
}

DnsBytes txtRecord (int recordClass, std::uint32_t ttl)
{
    // The TXT data is a single zero byte, one empty string, because DNS-SD does not allow a TXT
    // record with no data at all.
    return DnsBytes().record (instance, typeTxt, recordClass, ttl, DnsBytes().u8 (0));
}

DnsBytes enumerationRecord (std::uint32_t ttl)
{
    // The service-enumeration PTR points at the service type, so a browser listing every service
    // type finds this one.
    return DnsBytes().record (enumeration, typePtr, shared, ttl, DnsBytes().name (serviceType));
}

// The default sender port 5353 is the mDNS port, which makes the parsed query a multicast,
// non-legacy one.
DnsQuery parse (const DnsBytes& message, int senderPort = 5353)
{
    return BridgeMdnsPublisher::parseQuery (message.bytes().data(), message.size(), senderPort);
}

std::string reply (const DnsBytes& query, int senderPort, juce::uint32 ttl = 120)
{
    juce::MemoryBlock message;

    // A false return maps to a text that no hex dump can equal, so a dropped reply fails the
    // comparison instead of matching an empty message.
    if (! BridgeMdnsPublisher::buildResponse (parse (query, senderPort), interfaceAddress, ttl, message))
        return "(no reply)";

    return toHex (message);
}
} // namespace

TEST (BridgeMdnsPublisherMessages, MulticastAnswerToTheHostNameIsOneCacheFlushingARecord)
{
    // Every byte spelled out once, so that a mistake shared by the encoder and the
    // test's own byte builder cannot hide.
    const std::string expected = "00 00 84 00 00 00 00 01 00 00 00 00 "
                                 "08 63 6f 72 76 61 6e 74 61 05 6c 6f 63 61 6c 00 "
                                 "00 01 80 01 00 00 00 78 00 04 0a 4d 01 01";

    // The query's ID is 0 here, so this case alone does not show whether the ID is copied; the
    // next test uses 0x4242 for that.
    EXPECT_EQ (reply (makeQuery (0, { { host, typeA } }), 5353), expected);
}

TEST (BridgeMdnsPublisherMessages, MulticastAnswersCarryTheRecordsOfEachKind)
{
    struct Case
    {
        const char* label;
        std::string name;
        int type;
        // answers and additionals are the header's answer and additional counts that the case's
        // records must fill.
        int answers, additionals;
        DnsBytes records;
    };

    // The asked-for record comes first, then its companions. ANY for the instance answers both SRV
    // and TXT, leaving only A as additional, while TXT or SRV alone answer one record and add the
    // other two.
    const Case cases[] = {
        { "A for the host", host, typeA, 1, 0, aRecord (unique, 120) },
        { "ANY for the host", host, typeAny, 1, 0, aRecord (unique, 120) },
        { "PTR for the service type", serviceType, typePtr, 1, 3,
          ptrRecord (120).append (srvRecord (unique, 120)).append (txtRecord (unique, 120)).append (aRecord (unique, 120)) },
        { "ANY for the service type", serviceType, typeAny, 1, 3,
          ptrRecord (120).append (srvRecord (unique, 120)).append (txtRecord (unique, 120)).append (aRecord (unique, 120)) },
        { "TXT for the instance", instance, typeTxt, 1, 2,
          txtRecord (unique, 120).append (srvRecord (unique, 120)).append (aRecord (unique, 120)) },
        { "SRV for the instance", instance, typeSrv, 1, 2,
          srvRecord (unique, 120).append (txtRecord (unique, 120)).append (aRecord (unique, 120)) },
        { "ANY for the instance", instance, typeAny, 2, 1,
          srvRecord (unique, 120).append (txtRecord (unique, 120)).append (aRecord (unique, 120)) },
        { "PTR for the service enumeration", enumeration, typePtr, 1, 0, enumerationRecord (120) },
        { "ANY for the service enumeration", enumeration, typeAny, 1, 0, enumerationRecord (120) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        // A multicast reply has ID 0 and no questions even though the query's ID is 0x4242; 0x8400
        // sets the response and authoritative bits, and the authority count is 0.
        const auto expected = DnsBytes().u16 (0).u16 (0x8400).u16 (0).u16 (testCase.answers).u16 (0).u16 (testCase.additionals).append (testCase.records);
        EXPECT_EQ (reply (makeQuery (0x4242, { { testCase.name, testCase.type } }), 5353), toHex (expected));
    }
}

TEST (BridgeMdnsPublisherMessages, LegacyReplyEchoesIdAndQuestionsWithPlainClassAndTenSecondTtl)
{
    struct Case
    {
        const char* label;
        DnsBytes query;
        int answers, additionals;
        DnsBytes records;
    };

    // The first case passes flags 0x0100 in the query; the reply's flags are still 0x8400.
    const Case cases[] = {
        { "A for the host", makeQuery (0x1234, { { host, typeA } }, 0x0100), 1, 0, aRecord (shared, 10) },
        { "ANY for the instance", makeQuery (0xbeef, { { instance, typeAny } }), 2, 1,
          srvRecord (shared, 10).append (txtRecord (shared, 10)).append (aRecord (shared, 10)) },
        { "PTR for the service type, after an unrelated question",
          makeQuery (0x0001, { { "other.local", typeA }, { serviceType, typePtr } }), 1, 3,
          ptrRecord (10).append (srvRecord (shared, 10)).append (txtRecord (shared, 10)).append (aRecord (shared, 10)) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        const auto& query = testCase.query.bytes();
        // ID and question count are read big-endian from header bytes 0..1 and 4..5 of the query
        // itself.
        const int id = (query[0] << 8) | query[1];
        const int questionCount = (query[4] << 8) | query[5];

        // Everything after the 12-byte header is echoed as is, which holds because makeQuery
        // writes only questions there. Records carry class 1 without the cache-flush bit and TTL
        // 10, whatever TTL reply passes.
        const auto expected = DnsBytes()
                                  .u16 (id)
                                  .u16 (0x8400)
                                  .u16 (questionCount)
                                  .u16 (testCase.answers)
                                  .u16 (0)
                                  .u16 (testCase.additionals)
                                  .text (std::string (query.begin() + 12, query.end()))
                                  .append (testCase.records);

        // A sender port other than 5353, here 53000, marks a legacy querier.
        EXPECT_EQ (reply (testCase.query, 53000), toHex (expected));
    }
}

TEST (BridgeMdnsPublisherMessages, GoodbyeAndAnnouncementCarryTheGivenTtlWithoutQuestions)
{
    struct Case
    {
        DnsQueryKind kind;
        juce::uint32 ttl;
        DnsBytes expected;
    };

    // TTL 0 gives the goodbye form of each message, 120 the announcement; the record set is the
    // same as the multicast answer to the matching question.
    const Case cases[] = {
        { DnsQueryKind::hostAddress, 0, DnsBytes().u16 (0).u16 (0x8400).u16 (0).u16 (1).u16 (0).u16 (0).append (aRecord (unique, 0)) },
        { DnsQueryKind::serviceType, 0,
          DnsBytes().u16 (0).u16 (0x8400).u16 (0).u16 (1).u16 (0).u16 (3).append (ptrRecord (0)).append (srvRecord (unique, 0)).append (txtRecord (unique, 0)).append (aRecord (unique, 0)) },
        { DnsQueryKind::serviceType, 120,
          DnsBytes().u16 (0).u16 (0x8400).u16 (0).u16 (1).u16 (0).u16 (3).append (ptrRecord (120)).append (srvRecord (unique, 120)).append (txtRecord (unique, 120)).append (aRecord (unique, 120)) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ((int) testCase.kind);
        SCOPED_TRACE (testCase.ttl);
        // A DnsQuery built in code rather than parsed, with only its kind set, stands for an
        // unsolicited message.
        DnsQuery unsolicited;
        unsolicited.kind = testCase.kind;
        juce::MemoryBlock message;
        ASSERT_TRUE (BridgeMdnsPublisher::buildResponse (unsolicited, interfaceAddress, testCase.ttl, message));
        EXPECT_EQ (toHex (message), toHex (testCase.expected));
    }
}

TEST (BridgeMdnsPublisherMessages, ReplyIsDroppedWhenTheInterfaceAddressIsNotFourNumbers)
{
    DnsQuery query;
    query.kind = DnsQueryKind::hostAddress;

    // Each address fails a dotted-quad check: a part above 255, three or five parts, a letter, a
    // sign, an empty part, an empty string, or an IPv6 form.
    for (const char* address : { "10.77.1.256", "10.77.1", "10.77.1.1.1", "10.77.1.x", "10.77.1.-1", "10.77..1", "", "fe80::1" })
    {
        SCOPED_TRACE (address);
        // The block starts with five bytes so the test can see that a refused build leaves it
        // empty rather than untouched.
        juce::MemoryBlock message ("stale", 5);
        EXPECT_FALSE (BridgeMdnsPublisher::buildResponse (query, address, 120, message));
        EXPECT_EQ (message.getSize(), 0u);
    }
}

TEST (BridgeMdnsPublisherMessages, SenderPortAndQuBitDecideWhereTheAnswerGoes)
{
    struct Case
    {
        const char* label;
        int questionClass;
        int senderPort;
        bool unicast, legacy;
    };

    // The QU bit is the top bit of the question class (0x8001). A legacy sender gets a unicast
    // reply whether or not it sets QU; a multicast sender only when it does.
    const Case cases[] = {
        { "multicast querier", 1, 5353, false, false },
        { "multicast querier asking for a unicast answer", 0x8001, 5353, true, false },
        { "legacy querier", 1, 53000, true, true },
        { "legacy querier with the QU bit", 0x8001, 53000, true, true },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        const auto query = parse (makeQuery (7, { { host, typeA, testCase.questionClass } }), testCase.senderPort);
        EXPECT_EQ (query.kind, DnsQueryKind::hostAddress);
        EXPECT_EQ (query.unicast, testCase.unicast);
        EXPECT_EQ (query.legacy, testCase.legacy);
        // Questions are kept only for legacy queries, the only replies that echo them.
        EXPECT_EQ (query.questions.isEmpty(), ! testCase.legacy);
    }
}

TEST (BridgeMdnsPublisherMessages, FirstMatchingQuestionDecidesTheKind)
{
    struct Case
    {
        const char* label;
        DnsBytes message;
        DnsQueryKind kind;
        int questionType;
    };

    // Only the first question naming a published name under a type published for that name decides
    // the kind; on noMatch questionType is 0.
    const Case cases[] = {
        { "names match without regard to case", makeQuery (0, { { "CorVanta.LOCAL", typeA } }), DnsQueryKind::hostAddress, typeA },
        { "second question is the only match", makeQuery (0, { { "printer.local", typeA }, { instance, typeSrv } }), DnsQueryKind::serviceInstance, typeSrv },
        { "a later match changes nothing", makeQuery (0, { { instance, typeTxt }, { host, typeA } }), DnsQueryKind::serviceInstance, typeTxt },
        { "the host's IPv6 address is not published", makeQuery (0, { { host, typeAaaa } }), DnsQueryKind::noMatch, 0 },
        { "the instance under PTR", makeQuery (0, { { instance, typePtr } }), DnsQueryKind::noMatch, 0 },
        { "a label holding a dot is not two labels",
          DnsBytes().u16 (0).u16 (0).u16 (1).u16 (0).u16 (0).u16 (0).u8 (14).text ("corvanta.local").u8 (0).u16 (typeA).u16 (1),
          DnsQueryKind::noMatch, 0 },
        { "no questions", makeQuery (0, {}), DnsQueryKind::noMatch, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        const auto query = parse (testCase.message);
        EXPECT_EQ (query.kind, testCase.kind);
        EXPECT_EQ (query.questionType, testCase.questionType);
    }
}

TEST (BridgeMdnsPublisherMessages, CompressedNameInALaterQuestionIsFollowed)
{
    // Second question: "_corvanta" + pointer to the "_tcp.local" of the first (offset 12 + 9).
    auto message = DnsBytes().u16 (0).u16 (0).u16 (2).u16 (0).u16 (0).u16 (0);
    message.u8 (8).text ("_printer").name ("_tcp.local").u16 (typePtr).u16 (1);
    // 0xc0 followed by 21 is a compression pointer: the top two bits mark it, and the low bits
    // give offset 21, where the length byte of "_tcp" sits.
    message.u8 (9).text ("_corvanta").u8 (0xc0).u8 (12 + 9).u16 (typePtr).u16 (1);

    EXPECT_EQ (parse (message).kind, DnsQueryKind::serviceType);
}

TEST (BridgeMdnsPublisherMessages, PointerChainsEndAfterEightPointers)
{
    // The question's name is a pointer to a chain of pointers ending at "corvanta.local".
    // Header, then the question's name as a pointer (12..13), its type and class (14..17),
    // the remaining links of the chain (2 bytes each from 18), then the name itself.
    auto chain = [] (int pointers)
    {
        // Header 12 bytes, question pointer 2, type and class 4, so the first link sits at 18.
        const int firstLinkOffset = 18;
        // Worked numbers: chain (8) has seven links at 18..31 and the name at 32, so the
        // question's pointer plus seven links is eight pointers followed; chain (1) points
        // straight at 18.
        const int targetOffset = firstLinkOffset + 2 * (pointers - 1);

        DnsBytes message;
        message.u16 (0).u16 (0).u16 (1).u16 (0).u16 (0).u16 (0);
        message.u8 (0xc0).u8 (pointers == 1 ? targetOffset : firstLinkOffset).u16 (typeA).u16 (1);

        for (int link = 1; link < pointers; ++link)
            message.u8 (0xc0).u8 (link + 1 < pointers ? firstLinkOffset + 2 * link : targetOffset);

        return message.name (host);
    };

    EXPECT_EQ (parse (chain (1)).kind, DnsQueryKind::hostAddress);
    EXPECT_EQ (parse (chain (8)).kind, DnsQueryKind::hostAddress);
    // Nine pointers are one past the limit, so the question stays unmatched though its name is the
    // host's.
    EXPECT_EQ (parse (chain (9)).kind, DnsQueryKind::noMatch);
}

TEST (BridgeMdnsPublisherMessages, MalformedOrAnsweringMessagesAreIgnoredWhole)
{
    const auto validQuestion = makeQuery (0, { { host, typeA } });

    // Rewrites the question count in header bytes 4..5 without touching the body, so the count
    // disagrees with what follows.
    auto withQuestionCount = [] (const DnsBytes& message, int count)
    {
        auto bytes = message.bytes();
        bytes[4] = (std::uint8_t) (count >> 8);
        bytes[5] = (std::uint8_t) count;
        return DnsBytes().text (std::string (bytes.begin(), bytes.end()));
    };

    // A matching first question, then a third one cut off after its type.
    auto cutThirdQuestion = makeQuery (0, { { host, typeA }, { "printer.local", typeA } });
    // The appended third question has its name and type but no class.
    cutThirdQuestion.name ("other.local").u16 (typeA);

    auto header = [] (int questions) { return DnsBytes().u16 (0).u16 (0).u16 (questions).u16 (0).u16 (0).u16 (0); };

    struct Case
    {
        const char* label;
        DnsBytes message;
    };

    // None of these gets a match: responses (top flag bit set) are skipped whatever they ask, and
    // a message broken anywhere yields noMatch even when an earlier question matched, as with the
    // cut third question. Label length bytes from 64 up to below 0xc0 are invalid, and pointers
    // leading outside the message or into a loop also give noMatch.
    const Case cases[] = {
        { "a response from another responder", makeQuery (0, { { host, typeA } }, 0x8400) },
        { "a response without the authoritative bit", makeQuery (0, { { host, typeA } }, 0x8000) },
        { "eleven bytes", DnsBytes().text (std::string (validQuestion.bytes().begin(), validQuestion.bytes().begin() + 11)) },
        { "third question cut short", withQuestionCount (cutThirdQuestion, 3) },
        { "more questions counted than sent", withQuestionCount (validQuestion, 2) },
        { "type and class missing", header (1).name (host) },
        { "class cut in half", header (1).name (host).u16 (typeA).u8 (0) },
        { "label runs past the end", header (1).u8 (8).text ("corvanta") },
        { "label length 64 is not a length", header (1).u8 (64).text (std::string (64, 'a')).u8 (0).u16 (typeA).u16 (1) },
        { "label length 128 is neither length nor pointer", header (1).u8 (128).u8 (0).u16 (typeA).u16 (1) },
        { "pointer byte without its second half", header (1).u8 (0xc0) },
        { "pointer past the end", header (1).u8 (0xc1).u8 (0xff).u16 (typeA).u16 (1) },
        { "pointer to itself", header (1).u8 (0xc0).u8 (12).u16 (typeA).u16 (1) },
        { "two pointers pointing at each other", header (1).u8 (0xc0).u8 (14).u8 (0xc0).u8 (12).u16 (typeA).u16 (1) },
        { "name without its zero byte", header (1).u8 (8).text ("corvanta").u8 (5).text ("local") },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);

        // An exact-size copy, so that a read past the message's end shows under a sanitizer.
        std::vector<std::uint8_t> exact (testCase.message.bytes());
        EXPECT_EQ (BridgeMdnsPublisher::parseQuery (exact.data(), exact.size(), 5353).kind, DnsQueryKind::noMatch);
    }
}
