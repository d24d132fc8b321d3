/*
 * Checks that numeric IPv4 and IPv6 texts are parsed, that other texts are refused, and that a
 * parsed address survives being formatted and parsed again.
 */
#include "platform/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

TEST(IpAddressTest, ReadsNumericAddressesOnly) {
  struct Case {
    const char* text;
    int version;  // 0: refused
  } const cases[] = {
      {"192.0.2.1", 4},   {"0.0.0.0", 4},       {"255.255.255.255", 4},
      {"2001:db8::1", 6}, {"::", 6},            {"::ffff:192.0.2.1", 6},
      {"2a01:4f8::1", 6}, {"", 0},              {"256.0.0.1", 0},
      {"1.2.3", 0},       {"1.2.3.4.5", 0},     {"example.com", 0},
      {" 1.2.3.4", 0},    {"1.2.3.4 ", 0},      {"2001:db8::1%1", 0},
      {"1::2::3", 0},     {"[2001:db8::1]", 0}, {"0x7f.0.0.1", 0},
  };
  for (const Case& c : cases) {
    IpAddress address;
    EXPECT_EQ(ParseIpAddress(c.text, &address), c.version != 0) << c.text;
    // Nothing is asked of the address after a refusal, so its version is compared for accepted
    // texts only.
    if (c.version != 0) {
      EXPECT_EQ(address.version, c.version) << c.text;
    }
  }
}

TEST(IpAddressTest, TextReadsBackToTheSameBytes) {
  for (const char* text : {"192.0.2.1", "2001:db8::1", "::", "::1",
                           "::ffff:192.0.2.1", "2001:db8:0:1:0:0:0:1",
                           "fe80::200:5efe:c000:201", "1:2:3:4:5:6:7:8"}) {
    IpAddress address;
    ASSERT_TRUE(ParseIpAddress(text, &address)) << text;
    const std::string written = FormatIpAddress(address);
    IpAddress again;
    ASSERT_TRUE(ParseIpAddress(written, &again)) << written;
    EXPECT_EQ(again.version, address.version);
    // Bytes are compared, not texts, as one address has several spellings. All 16 count for IPv4
    // too, so those it does not need must also agree between two parses.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again.bytes), 16),
              std::string(reinterpret_cast<char*>(address.bytes), 16))
        << text << " -> " << written;
  }
  IpAddress v4;
  ASSERT_TRUE(ParseIpAddress("10.20.30.40", &v4));
  EXPECT_EQ(FormatIpAddress(v4), "10.20.30.40");
  IpAddress v6;
  ASSERT_TRUE(ParseIpAddress("2001:0db8:0000:0000:0000:0000:0000:0001", &v6));
  EXPECT_EQ(FormatIpAddress(v6), "2001:db8::1");
  // An address that was never parsed gives empty text, not a valid one such as "::".
  EXPECT_EQ(FormatIpAddress(IpAddress{}), "");
}

}  // namespace
}  // namespace velmora::platform
