/*
 * Runs a multicast DNS responder on its own thread. start opens one socket per candidate private
 * IPv4 address, announces the host and service records and starts the thread. run then loops: it
 * reads datagrams, parses each with parseQuery and answers it through buildResponse on the socket
 * it arrived on. The same loop rechecks the machine's addresses every addressCheckIntervalMs,
 * replacing the sockets when the list changes, and repeats the announcement every
 * announcementIntervalMs. start fills sockets and candidates before starting the thread, and stop
 * clears them only after waiting for it, sending a zero-TTL goodbye first.
 */
#include "BridgeMdnsPublisher.h"

#include "platform/NetworkAdapters.h"

#include <algorithm>
#include <string>

namespace corvanta::web
{
namespace
{
const char* const hostName = "corvanta.local";
const char* const serviceType = "_corvanta._tcp.local";
const char* const instanceName = "Corvanta._corvanta._tcp.local";
const char* const enumerationName = "_services._dns-sd._udp.local";

// Record types as numbered in DNS; typeAny is a question that asks for every type of a name.
constexpr juce::uint16 typeA = 1, typePtr = 12, typeTxt = 16, typeSrv = 33, typeAny = 255;
// cacheFlush is the top bit of a record's class field, set on unique records so that receivers
// replace what they had cached.
constexpr juce::uint16 classInternet = 1, cacheFlush = 0x8000;
constexpr juce::uint16 responseFlags = 0x8400; // response, authoritative answer
// buildResponse caps TTLs at this many seconds for a legacy querier; a multicast querier gets the
// full value.
constexpr juce::uint32 legacyTtlLimit = 10;
// TTL in seconds for announcements and answers; closeSockets sends 0 instead, as a goodbye.
constexpr juce::uint32 announcementTtl = 120;
constexpr int headerSize = 12;
// Size of the receive buffer; each read asks for at most this many bytes.
constexpr int maximumDatagramSize = 1500;
// Limit on nested compression pointers in readName: with depth starting at 0, the ninth pointer in
// a chain fails, so a pointer loop ends there.
constexpr int maximumPointerDepth = 8;
constexpr int longestWaitMs = 50;         // also how long stop may wait for the thread to notice
constexpr int datagramsBetweenTimers = 256; // a flood still lets the address checks and announcements run
constexpr int stopTimeoutMs = 1500;

using Labels = std::vector<std::string>;

// Big-endian read; callers make sure position + 1 lies within the data.
juce::uint16 readUint16 (const juce::uint8* data, size_t position)
{
    return (juce::uint16) ((data[position] << 8) | data[position + 1]);
}

/*  Names are read label by label, so that a label holding a "." can never pass for two.
    Every pointer followed counts towards the depth, which ends pointer loops.
*/
bool readName (const juce::uint8* data, size_t size, size_t& position, int depth, Labels& labels)
{
    // position moves only on success, so a failed read leaves the caller's position untouched.
    if (depth > maximumPointerDepth)
        return false;

    for (auto current = position;;)
    {
        if (current >= size)
            return false;

        const auto length = data[current];

        // A zero length byte ends the name, and the caller resumes just after it.
        if (length == 0)
        {
            position = current + 1;
            return true;
        }

        // Lengths 1 to 63 are ordinary labels; the bounds check subtracts from the remaining size,
        // so current + 1 + length cannot overflow.
        if (length <= 63)
        {
            if (size - (current + 1) < length)
                return false;

            labels.emplace_back (reinterpret_cast<const char*> (data + current + 1), length);
            current += 1 + (size_t) length;
            continue;
        }

        // Top two bits set marks a compression pointer: the low 6 bits and the next byte give an
        // offset. For example, bytes c0 0c point to offset 12, where the first question's name
        // starts.
        if (length >= 0xc0)
        {
            if (current + 1 >= size)
                return false;

            size_t target = (size_t) (((length & 0x3f) << 8) | data[current + 1]);

            if (! readName (data, size, target, depth + 1, labels))
                return false;

            // A pointer always ends a name, so reading resumes two bytes on, whatever the
            // pointed-to name's length.
            position = current + 2;
            return true;
        }

        // Lengths 64 to 191 are neither labels nor pointers and fail the whole name.
        return false;
    }
}

// Compares label by label, ignoring ASCII case as DNS names do. A received label containing '.'
// stays one label, so it cannot match two expected ones.
bool labelsEqual (const Labels& received, const char* name)
{
    juce::StringArray expected;
    expected.addTokens (name, ".", "");

    if ((int) received.size() != expected.size())
        return false;

    for (size_t i = 0; i < received.size(); ++i)
    {
        const auto expectedLabel = expected[(int) i].toStdString();

        if (received[i].size() != expectedLabel.size())
            return false;

        for (size_t c = 0; c < expectedLabel.size(); ++c)
        {
            const auto lower = [] (char character) { return character >= 'A' && character <= 'Z' ? (char) (character - 'A' + 'a') : character; };

            if (lower (received[i][c]) != lower (expectedLabel[c]))
                return false;
        }
    }

    return true;
}

// Each name answers only its own record type or ANY. For example, an A question for the service
// type name gives noMatch.
DnsQueryKind matchQuestion (const Labels& name, juce::uint16 type)
{
    if (labelsEqual (name, hostName) && (type == typeA || type == typeAny))
        return DnsQueryKind::hostAddress;

    if (labelsEqual (name, serviceType) && (type == typePtr || type == typeAny))
        return DnsQueryKind::serviceType;

    if (labelsEqual (name, instanceName) && (type == typeTxt || type == typeSrv || type == typeAny))
        return DnsQueryKind::serviceInstance;

    if (labelsEqual (name, enumerationName) && (type == typePtr || type == typeAny))
        return DnsQueryKind::serviceEnumeration;

    return DnsQueryKind::noMatch;
}

bool parseDottedAddress (const juce::String& text, juce::uint8 (&bytes)[4])
{
    juce::StringArray parts;
    parts.addTokens (text, ".", "");

    if (parts.size() != 4)
        return false;

    for (int i = 0; i < 4; ++i)
    {
        const auto& part = parts[i];

        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789"))
            return false;

        const auto value = part.getIntValue();

        if (value > 255)
            return false;

        bytes[i] = (juce::uint8) value;
    }

    return true;
}

// Writes the low 16 bits big-endian; higher bits of value are dropped.
void appendUint16 (juce::MemoryOutputStream& out, int value)
{
    out.writeByte ((char) ((value >> 8) & 0xff));
    out.writeByte ((char) (value & 0xff));
}

// Big-endian 32-bit write, high half first.
void appendUint32 (juce::MemoryOutputStream& out, juce::uint32 value)
{
    appendUint16 (out, (int) (value >> 16));
    appendUint16 (out, (int) (value & 0xffff));
}

/** Writes a name uncompressed; false when a label is empty or longer than 63 bytes. */
bool appendName (juce::MemoryOutputStream& out, juce::String name)
{
    // Lets a name given as 'corvanta.local.' write the same as one without the final dot.
    if (name.endsWithChar ('.'))
        name = name.dropLastCharacters (1);

    juce::StringArray labels;
    labels.addTokens (name, ".", "");

    for (const auto& label : labels)
    {
        const auto bytes = label.getNumBytesAsUTF8();

        if (bytes == 0 || bytes > 63)
            return false;

        // Each label is written as its length byte followed by its UTF-8 bytes; no compression
        // pointers are ever written.
        out.writeByte ((char) bytes);
        out.write (label.toRawUTF8(), bytes);
    }

    out.writeByte (0);
    return true;
}

// Appends resource records to one stream, all with the same TTL and unique class. buildResponse
// keeps the header counts, which must match the records written.
struct RecordWriter
{
    juce::MemoryOutputStream& out;
    juce::uint32 ttl;
    juce::uint16 uniqueClass; // IN, with the cache-flush bit unless the reply goes to a legacy querier
    // The A record's address, filled in by buildResponse from the interface's dotted text.
    juce::uint8 address[4];

    bool write (const char* owner, juce::uint16 type, juce::uint16 recordClass, const juce::MemoryBlock& data)
    {
        // RDLENGTH is a 16-bit field, hence the 65535 limit.
        if (data.getSize() > 65535 || ! appendName (out, owner))
            return false;

        appendUint16 (out, type);
        appendUint16 (out, recordClass);
        appendUint32 (out, ttl);
        appendUint16 (out, (int) data.getSize());
        out.write (data.getData(), data.getSize());
        return true;
    }

    // The host name's A record, carrying the four address bytes of the interface the reply goes
    // out on.
    bool a() { return write (hostName, typeA, uniqueClass, juce::MemoryBlock (address, 4)); }

    // PTR records are shared between responders, so they go out as plain IN without the
    // cache-flush bit. That keeps receivers from dropping other responders' entries.
    bool ptr (const char* owner, const char* target)
    {
        juce::MemoryOutputStream data;
        return appendName (data, target) && write (owner, typePtr, classInternet, data.getMemoryBlock());
    }

    // SRV data: priority, weight and port, then the target host name.
    bool srv()
    {
        juce::MemoryOutputStream data;
        appendUint16 (data, 0); // priority
        appendUint16 (data, 0); // weight
        appendUint16 (data, BridgeMdnsPublisher::servicePort);
        return appendName (data, hostName) && write (instanceName, typeSrv, uniqueClass, data.getMemoryBlock());
    }

    bool txt()
    {
        // A TXT record holding one empty string, written as a single zero length byte.
        const juce::uint8 emptyString = 0;
        return write (instanceName, typeTxt, uniqueClass, juce::MemoryBlock (&emptyString, 1));
    }
};

juce::StringArray adapterAddressTexts()
{
    juce::StringArray result;

    for (const auto& adapterAddress : platform::listAdapterAddresses())
        result.add (adapterAddress.address);

    return result;
}

// Unsigned subtraction stays right across the counter's wraparound. For example, then = 0xFFFFFF00
// and now = 0x100 give 0x200.
juce::uint32 elapsedSince (juce::uint32 then)
{
    return juce::Time::getMillisecondCounter() - then;
}
} // namespace

//==============================================================================
BridgeMdnsPublisher::BridgeMdnsPublisher() : BridgeMdnsPublisher (Configuration {})
{
}

// Empty hooks are filled with the platform ones, so later code calls them without checking.
// chooseFallbackAddress is left as given.
BridgeMdnsPublisher::BridgeMdnsPublisher (Configuration configurationToUse)
    : juce::Thread ("Corvanta mDNS publisher"), configuration (std::move (configurationToUse))
{
    if (! configuration.listMachineAddresses)
        configuration.listMachineAddresses = adapterAddressTexts;

    if (! configuration.openSocket)
        configuration.openSocket = platform::MulticastInterfaceSocket::open;

    if (! configuration.waitForDatagram)
        configuration.waitForDatagram = platform::MulticastInterfaceSocket::waitForDatagram;
}

BridgeMdnsPublisher::~BridgeMdnsPublisher()
{
    // Stops the thread before the members it uses are destroyed.
    stop();
}

juce::String BridgeMdnsPublisher::getHostName() { return hostName; }
juce::String BridgeMdnsPublisher::getServiceType() { return serviceType; }
juce::String BridgeMdnsPublisher::getInstanceName() { return instanceName; }

bool BridgeMdnsPublisher::isRunning() const
{
    return isThreadRunning();
}

bool BridgeMdnsPublisher::start (juce::String& error)
{
    // Stopping first makes a repeated start reopen from scratch instead of adding sockets to the
    // old ones.
    stop();
    error.clear();

    if (! openSockets (computeCandidates(), error))
        return false;

    // The first announcement goes out before the thread starts. Both timers start now, so the
    // first check and re-announcement come one interval later.
    announce (announcementTtl);
    lastAddressCheck = lastAnnouncement = juce::Time::getMillisecondCounter();
    startThread();
    return true;
}

void BridgeMdnsPublisher::stop()
{
    // notify wakes a thread sleeping in wait() with no sockets; a wait in waitForDatagram ends
    // within longestWaitMs anyway.
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
    // Closing comes after stopThread returns, so the goodbye is sent once the thread no longer
    // reads the sockets.
    closeSockets();
}

//==============================================================================
juce::StringArray BridgeMdnsPublisher::getCandidateAddresses (const juce::StringArray& machineAddresses,
                                                              const std::function<juce::String()>& chooseFallbackAddress)
{
    juce::StringArray result;

    for (const auto& address : machineAddresses)
    {
        // The usual host-only networks of virtual machines: no phone is on them.
        if (address.startsWith ("127.") || address == "0.0.0.0" || address.startsWith ("192.168.56.") || address.startsWith ("192.168.99."))
            continue;

        const bool usable = address.startsWith ("192.168.") || address.startsWith ("10.") || address.startsWith ("172.") || address.startsWith ("169.254.");

        if (usable)
            result.addIfNotAlreadyThere (address);
    }

    // The fallback is taken only when no machine address qualified, and only if it is non-empty,
    // not loopback and not IPv6 text.
    if (result.isEmpty() && chooseFallbackAddress)
    {
        const auto fallback = chooseFallbackAddress();

        if (fallback.isNotEmpty() && ! fallback.startsWith ("127.") && ! fallback.containsChar (':'))
            result.add (fallback);
    }

    result.sortNatural();
    return result;
}

juce::StringArray BridgeMdnsPublisher::computeCandidates() const
{
    return getCandidateAddresses (configuration.listMachineAddresses(), configuration.chooseFallbackAddress);
}

bool BridgeMdnsPublisher::openSockets (const juce::StringArray& addresses, juce::String& error)
{
    // An empty list fails with its own message before any socket is tried.
    if (addresses.isEmpty())
    {
        error = "Could not determine a local IPv4 address for " + getHostName() + ".";
        return false;
    }

    for (const auto& address : addresses)
    {
        juce::String socketError;

        // An address whose socket cannot be opened is left out; the others still publish.
        if (auto socket = configuration.openSocket (address, configuration.multicastPort, configuration.groupAddress, socketError))
            sockets.push_back (std::move (socket));
    }

    if (sockets.empty())
    {
        error = "Could not publish " + getHostName() + " on Windows.";
        return false;
    }

    // candidates keeps the whole list, including addresses whose socket failed, for
    // openMissingSockets to retry.
    candidates = addresses;
    return true;
}

void BridgeMdnsPublisher::closeSockets()
{
    // Zero-TTL announcements tell listeners to drop the records, so they go out before the sockets
    // close; with no sockets, nothing is sent.
    announce (0);
    sockets.clear();
    candidates.clear();
}

void BridgeMdnsPublisher::send (platform::MulticastInterfaceSocket& socket, DnsQueryKind kind, juce::uint32 ttlSeconds)
{
    // An announcement is built as the reply to a query with only its kind set. Not being legacy,
    // it gets ID 0, no questions, the full TTL and the cache-flush bit.
    DnsQuery unsolicited;
    unsolicited.kind = kind;
    juce::MemoryBlock message;

    // Each socket announces its own interface address in the A record.
    if (buildResponse (unsolicited, socket.getAddress(), ttlSeconds, message))
        socket.write (configuration.groupAddress, configuration.multicastPort, message.getData(), (int) message.getSize());
}

void BridgeMdnsPublisher::announceOn (platform::MulticastInterfaceSocket& socket, juce::uint32 ttlSeconds)
{
    // The serviceType reply also carries SRV, TXT and A, so these two messages publish every
    // record; the A record goes out in both.
    send (socket, DnsQueryKind::hostAddress, ttlSeconds);
    send (socket, DnsQueryKind::serviceType, ttlSeconds);
}

void BridgeMdnsPublisher::announce (juce::uint32 ttlSeconds)
{
    for (auto& socket : sockets)
        announceOn (*socket, ttlSeconds);
}

void BridgeMdnsPublisher::answer (platform::MulticastInterfaceSocket& socket, const juce::uint8* data, int size,
                                  const juce::String& senderAddress, int senderPort)
{
    const auto query = parseQuery (data, (size_t) size, senderPort, configuration.multicastPort);

    if (query.kind == DnsQueryKind::noMatch)
        return;

    juce::MemoryBlock reply;

    // Always asks for the full TTL; buildResponse caps it for legacy queriers.
    if (! buildResponse (query, socket.getAddress(), announcementTtl, reply))
        return;

    bool toSender = query.unicast;

    // A unicast reply leaves the link only for a peer outside the interface's subnet, so
    // such a peer is never sent one: a legacy querier gets nothing, a multicast DNS querier
    // hears the answer on the group like everyone else.
    if (toSender && ! isInSubnet (senderAddress, socket.getAddress(), socket.getNetmask()))
    {
        if (query.legacy)
            return;

        toSender = false;
    }

    // A unicast reply goes to the sender's own address and port; otherwise the reply goes to the
    // group on the multicast port.
    if (toSender)
        socket.write (senderAddress, senderPort, reply.getData(), (int) reply.getSize());
    else
        socket.write (configuration.groupAddress, configuration.multicastPort, reply.getData(), (int) reply.getSize());
}

void BridgeMdnsPublisher::checkAddresses()
{
    const auto current = computeCandidates();

    // An unchanged list only retries sockets that failed, without re-announcing the open ones.
    if (current == candidates)
    {
        openMissingSockets();
        return;
    }

    // Any change replaces all sockets: the old ones say goodbye and close before the new list is
    // opened.
    closeSockets();
    juce::String error;

    // After a failed reopen the stored list is empty, so the next check tries again while
    // the machine has candidates.
    if (! openSockets (current, error))
        return;

    announce (announcementTtl);

    if (onAddressesChanged)
        onAddressesChanged (candidates.joinIntoString (","));
}

// Candidates hold no duplicates and sockets are only opened for candidates, so as many sockets as
// candidates means none is missing.
void BridgeMdnsPublisher::openMissingSockets()
{
    // An interface whose socket could not be opened (its address not usable yet, say) would
    // otherwise stay unpublished until the machine's addresses change: it is tried again at
    // each check and announced on its own once it opens, while the others carry on untouched.
    if (sockets.size() >= (size_t) candidates.size())
        return;

    for (const auto& address : candidates)
    {
        // A socket is matched to its candidate by its address text.
        const auto hasSocket = std::any_of (sockets.begin(), sockets.end(),
                                            [&] (const auto& socket) { return socket->getAddress() == address; });

        if (hasSocket)
            continue;

        juce::String socketError;

        if (auto socket = configuration.openSocket (address, configuration.multicastPort, configuration.groupAddress, socketError))
        {
            // A newly opened socket announces at once with the full TTL, then joins the list the
            // loop reads.
            announceOn (*socket, announcementTtl);
            sockets.push_back (std::move (socket));
        }
    }
}

// Returns true when a full pass over the sockets read nothing, so the caller may wait. Returns
// false after datagramsBetweenTimers datagrams, so run handles its timers and reads again without
// waiting.
bool BridgeMdnsPublisher::answerWaitingQueries (juce::uint8* buffer)
{
    // Every datagram waiting is read, the sockets taking turns, so that neither another
    // device's chatter on the group nor a flood on one interface holds up a query.
    for (int handled = 0; handled < datagramsBetweenTimers;)
    {
        bool readAny = false;

        for (auto& socket : sockets)
        {
            juce::String senderAddress;
            int senderPort = 0;
            const auto size = socket->read (buffer, maximumDatagramSize, senderAddress, senderPort);

            // A size of 0 or less counts as nothing read from this socket in this pass.
            if (size <= 0)
                continue;

            readAny = true;
            ++handled;

            // Datagrams shorter than a DNS header count towards the limit but are not answered.
            if (size >= headerSize)
                answer (*socket, buffer, size, senderAddress, senderPort);
        }

        if (! readAny)
            return true;
    }

    return false;
}

void BridgeMdnsPublisher::waitForQueries()
{
    if (sockets.empty())
    {
        // With no sockets, the thread sleeps up to longestWaitMs, and stop's notify can wake it;
        // address checks keep running and may open sockets.
        wait (longestWaitMs);
        return;
    }

    std::vector<platform::MulticastInterfaceSocket*> waiting;

    for (auto& socket : sockets)
        waiting.push_back (socket.get());

    configuration.waitForDatagram (waiting, longestWaitMs);
}

void BridgeMdnsPublisher::run()
{
    // One buffer for the thread's lifetime, reused for every datagram.
    juce::HeapBlock<juce::uint8> buffer (maximumDatagramSize);

    while (! threadShouldExit())
    {
        const auto nothingLeft = answerWaitingQueries (buffer.get());

        // Measured with elapsedSince, so the intervals survive the millisecond counter wrapping.
        if (elapsedSince (lastAddressCheck) >= (juce::uint32) configuration.addressCheckIntervalMs)
        {
            lastAddressCheck = juce::Time::getMillisecondCounter();
            checkAddresses();
        }

        if (elapsedSince (lastAnnouncement) >= (juce::uint32) configuration.announcementIntervalMs)
        {
            lastAnnouncement = juce::Time::getMillisecondCounter();
            announce (announcementTtl);
        }

        // Waits only after a pass that found nothing; after a full batch, the loop reads again at
        // once.
        if (nothingLeft && ! threadShouldExit())
            waitForQueries();
    }
}

//==============================================================================
DnsQuery BridgeMdnsPublisher::parseQuery (const void* messageData, size_t size, int senderPort, int multicastPort)
{
    // The header holds the ID at offset 0, flags at 2 (top bit marks a response) and the question
    // count at 4; questions start at offset 12.
    const auto* data = static_cast<const juce::uint8*> (messageData);

    // The response bit: other responders' answers and announcements are never answered.
    if (data == nullptr || size < (size_t) headerSize || (data[2] & 0x80) != 0)
        return {};

    DnsQuery match;
    const auto questionCount = readUint16 (data, 4);
    size_t position = headerSize;

    // Every question is parsed even after a match, so position ends after the whole question
    // section that a legacy reply copies.
    for (int question = 0; question < questionCount; ++question)
    {
        Labels name;

        // A cut-off question voids the whole message, whatever matched before it.
        if (! readName (data, size, position, 0, name) || size - position < 4)
            return {};

        const auto type = readUint16 (data, position);
        const auto questionClass = readUint16 (data, position + 2);
        position += 4;

        // Only the first matching question decides the reply; later ones are read just to be
        // checked and skipped.
        if (match.kind != DnsQueryKind::noMatch)
            continue;

        match.kind = matchQuestion (name, type);

        if (match.kind != DnsQueryKind::noMatch)
        {
            match.questionType = type;
            // Any sender port other than the multicast one makes the query legacy and therefore
            // unicast. For example, port 5353 with class 0x8001 gives unicast but not legacy,
            // while port 49152 gives both.
            match.legacy = senderPort != multicastPort;
            match.unicast = (questionClass & 0x8000) != 0 || match.legacy;
        }
    }

    if (match.kind == DnsQueryKind::noMatch)
        return {};

    match.messageId = readUint16 (data, 0);
    match.questionCount = questionCount;

    // Copies the question section from the header's end to where parsing stopped, including
    // questions that matched nothing.
    if (match.legacy)
        match.questions.append (data + headerSize, position - headerSize);

    return match;
}

bool BridgeMdnsPublisher::buildResponse (const DnsQuery& query, const juce::String& interfaceAddress,
                                         juce::uint32 ttlSeconds, juce::MemoryBlock& message)
{
    // Cleared first, so every false return leaves message empty.
    message.reset();

    juce::MemoryOutputStream records;
    // For a legacy query, the TTL is capped and the class is plain IN; otherwise the given TTL is
    // used with IN and the cache-flush bit. For example, ttl 120 for a legacy query gives 10.
    RecordWriter writer { records,
                          query.legacy ? juce::jmin (ttlSeconds, legacyTtlLimit) : ttlSeconds,
                          (juce::uint16) (query.legacy ? classInternet : classInternet | cacheFlush),
                          {} };

    // An interface address that is not dotted IPv4 gives no reply at all.
    if (! parseDottedAddress (interfaceAddress, writer.address))
        return false;

    int answers = 0, additionals = 0;
    bool written = false;

    switch (query.kind)
    {
        case DnsQueryKind::hostAddress:
            answers = 1;
            written = writer.a();
            break;

        case DnsQueryKind::serviceType:
            answers = 1;
            additionals = 3;
            // Records must be written answers first: one PTR answer, then SRV, TXT and A as the
            // three additionals.
            written = writer.ptr (serviceType, instanceName) && writer.srv() && writer.txt() && writer.a();
            break;

        case DnsQueryKind::serviceInstance:
            // The record type asked for comes first as the answer and the rest as additionals; for
            // ANY, SRV and TXT both count as answers and A is the additional.
            if (query.questionType == typeTxt)
            {
                answers = 1;
                additionals = 2;
                written = writer.txt() && writer.srv() && writer.a();
            }
            else if (query.questionType == typeSrv)
            {
                answers = 1;
                additionals = 2;
                written = writer.srv() && writer.txt() && writer.a();
            }
            else
            {
                answers = 2;
                additionals = 1;
                written = writer.srv() && writer.txt() && writer.a();
            }
            break;

        case DnsQueryKind::serviceEnumeration:
            answers = 1;
            // The enumeration answer names the service type and carries no additionals.
            written = writer.ptr (enumerationName, serviceType);
            break;

        case DnsQueryKind::noMatch:
            break;
    }

    if (! written)
        return false;

    juce::MemoryOutputStream out (message, false);
    // A multicast reply has ID 0 and no question section; a legacy reply echoes the ID, the
    // question count and the questions received.
    appendUint16 (out, query.legacy ? query.messageId : 0);
    appendUint16 (out, responseFlags);
    appendUint16 (out, query.legacy ? query.questionCount : 0);
    appendUint16 (out, answers);
    // No authority records.
    appendUint16 (out, 0);
    appendUint16 (out, additionals);

    if (query.legacy)
        out.write (query.questions.getData(), query.questions.getSize());

    out.write (records.getData(), records.getDataSize());
    // flush makes the stream settle message's size to the bytes written.
    out.flush();
    return true;
}

bool BridgeMdnsPublisher::isInSubnet (const juce::String& peerAddress, const juce::String& interfaceAddress, const juce::String& netmask)
{
    juce::uint8 peer[4], local[4], mask[4];

    if (! parseDottedAddress (peerAddress, peer) || ! parseDottedAddress (interfaceAddress, local) || ! parseDottedAddress (netmask, mask))
        return false;

    for (int i = 0; i < 4; ++i)
        if ((peer[i] & mask[i]) != (local[i] & mask[i]))
            return false;

    return true;
}
} // namespace corvanta::web
