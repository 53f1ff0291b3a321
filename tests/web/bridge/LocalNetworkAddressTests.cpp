/*
 * Tests the code that picks this machine's local IPv4 address as text. Tables of inputs, malformed
 * ones included, exercise the private-range check and the dotted-quad reader, and each case runs
 * under SCOPED_TRACE so a failure names its input. The choice function gets made-up adapter lists
 * built by the three helpers, plus the framework's address list. The cases fix its order: private
 * Wi-Fi, then Ethernet, then other adapters, then a private framework address, then the first
 * framework address that is not loopback, and loopback last. The final test checks only the shape
 * of the real machine's answer.
 */
#include "web/bridge/LocalNetworkAddress.h"

#include <gtest/gtest.h>

using namespace corvanta::web;
using corvanta::platform::AdapterAddress;

namespace
{
// Every helper gives the same mask and a fixed interface name, so cases differ only by adapter
// kind and address.
AdapterAddress wifi (const char* address) { return { address, AdapterAddress::wifi, "wlan0", "255.255.255.0" }; }
AdapterAddress ethernet (const char* address) { return { address, AdapterAddress::ethernet, "eth0", "255.255.255.0" }; }
AdapterAddress other (const char* address) { return { address, AdapterAddress::other, "vEthernet", "255.255.255.0" }; }
} // namespace

TEST (LocalNetworkAddress, PrivateMeansTenOrOneSevenTwoSixteenToThirtyOneOrOneNineTwoOneSixEight)
{
    struct Case
    {
        const char* address;
        bool isPrivate;
    };

    // The edges are 172.15 and 172.32, just outside the 16 to 31 block; 169.254 and 127 are
    // expected not private. Text that is not exactly four plain decimal parts of 0 to 255 must
    // give false: extra or missing parts, signs, letters, an empty part, a leading space or an
    // overflowing number.
    const Case cases[] = {
        { "10.0.0.5", true },
        { "10.255.255.255", true },
        { "172.16.0.1", true },
        { "172.31.255.1", true },
        { "172.15.0.1", false },
        { "172.32.0.1", false },
        { "192.168.1.20", true },
        { "192.169.1.20", false },
        { "169.254.10.10", false },
        { "127.0.0.1", false },
        { "8.8.8.8", false },
        { "192.168.1.2.3", false },
        { "192.168.1", false },
        { "192.168.+1.2", false },
        { "192.168.-1.2", false },
        { "192.168.1a.2", false },
        { "192.168.256.2", false },
        { "10.0.0.99999999999", false },
        { "192.168..2", false },
        { " 192.168.1.2", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (isPrivateIPv4 (c.address), c.isPrivate);
    }
}

TEST (LocalNetworkAddress, ReadsDottedIPv4TextAsItsThirtyTwoBits)
{
    struct Case
    {
        const char* address;
        bool read;
        juce::uint32 value;
    };

    const Case cases[] = {
        { "127.0.0.1", true, 0x7f000001 },
        { "192.168.1.20", true, 0xc0a80114 },
        { "0.0.0.0", true, 0 },
        { "255.255.255.255", true, 0xffffffff },
        { "010.1.1.1", true, 0x0a010101 },
        { "256.1.1.1", false, 7 },
        { "1.2.3", false, 7 },
        { "1.2.3.4.5", false, 7 },
        { "1.2.3.", false, 7 },
        { ".1.2.3", false, 7 },
        { "1.2.3.4 ", false, 7 },
        { "fe80::1", false, 7 },
        { "", false, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        juce::uint32 value = 7;
        EXPECT_EQ (readIPv4Address (c.address, value), c.read);
        EXPECT_EQ (value, c.value);
    }
}

TEST (LocalNetworkAddress, ChoosesWifiThenEthernetThenOthersThenTheFrameworksList)
{
    struct Case
    {
        const char* name;
        juce::Array<AdapterAddress> adapters;
        juce::StringArray frameworkAddresses;
        const char* expected;
    };

    const Case cases[] = {
        { "Wi-Fi wins over Ethernet listed first", { ethernet ("10.0.0.5"), wifi ("192.168.1.20") }, { "127.0.0.1" }, "192.168.1.20" },
        { "Wi-Fi down: Ethernet", { ethernet ("10.0.0.5") }, { "127.0.0.1" }, "10.0.0.5" },
        { "two Ethernet adapters: the first listed", { ethernet ("192.168.5.5"), ethernet ("10.1.1.1") }, {}, "192.168.5.5" },
        { "Ethernet wins over a virtual adapter listed first", { other ("192.168.56.1"), ethernet ("172.20.0.4") }, {}, "172.20.0.4" },
        { "a public Wi-Fi address is passed over", { wifi ("203.0.113.7"), other ("10.9.9.9") }, {}, "10.9.9.9" },
        { "no private adapter address: the framework's private one",
          { other ("172.32.0.1"), wifi ("169.254.10.10") },
          { "127.0.0.1", "169.254.10.10", "192.168.7.7" },
          "192.168.7.7" },
        { "nothing private anywhere: the first that is not loopback",
          { wifi ("169.254.10.10") },
          { "127.0.0.1", "169.254.10.10", "172.32.0.1" },
          "169.254.10.10" },
        { "no network at all", {}, { "127.0.0.1" }, "127.0.0.1" },
        { "not even loopback listed", {}, {}, "127.0.0.1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (chooseLocalIPv4Address (c.adapters, c.frameworkAddresses), c.expected);
    }
}

TEST (LocalNetworkAddress, PickPreferredAddressIsEmptyWithoutAPrivateAdapterAddress)
{
    EXPECT_EQ (pickPreferredAddress ({ wifi ("169.254.1.1"), ethernet ("100.64.0.1") }), "");
    EXPECT_EQ (pickPreferredAddress ({}), "");
}

TEST (LocalNetworkAddress, TheMachinesChoiceIsAnIPv4AddressText)
{
    // Inside a test's network namespace this is usually "127.0.0.1"; on a developer's
    // machine it is whatever the adapters offer. Either way it is one dotted address.
    const auto chosen = getBestLocalIPv4Address();
    // Splitting on dots with no quote characters must give four parts, and only digits and dots
    // may appear, so the test holds on any network it runs on.
    EXPECT_EQ (juce::StringArray::fromTokens (chosen, ".", "").size(), 4);
    EXPECT_TRUE (chosen.containsOnly ("0123456789."));
}
