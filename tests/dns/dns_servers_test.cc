/*
 * Checks how the text of a DNS server becomes an address and port, and how a bad one stops a
 * client from being built. Accepted texts go through ParseDnsServer, then FormatDnsServer, then
 * the parser again, so the two functions are held to agree. Refused texts must leave a message
 * that quotes them, and NewDnsClient must pass such a message on with a null result.
 */
#include "dns/dns_servers.h"

#include <gtest/gtest.h>

#include <memory>

#include "dns/dns_client.h"
#include "platform/ip_address.h"

namespace velmora::platform {
namespace {

TEST(DnsServersTest, ReadsEveryAcceptedForm) {
  struct Case {
    const char* text;
    int version;
    const char* address;
    uint16_t port;
    const char* formatted;  // as FormatDnsServer writes it
  };
  // Without a port the result is 53. A bare IPv6 address keeps all its colons, so "2001:db8::1"
  // has no port and gains brackets only when formatted.
  const Case cases[] = {
      {"127.0.0.1", 4, "127.0.0.1", 53, "127.0.0.1:53"},
      {"127.0.0.1:5353", 4, "127.0.0.1", 5353, "127.0.0.1:5353"},
      {"[::1]", 6, "::1", 53, "[::1]:53"},
      {"[::1]:65535", 6, "::1", 65535, "[::1]:65535"},
      {"2001:db8::1", 6, "2001:db8::1", 53, "[2001:db8::1]:53"},
  };
  for (const Case& c : cases) {
    DnsServerAddress server;
    std::string error;
    // Stops the test on failure, since the checks below read the parsed server.
    ASSERT_TRUE(ParseDnsServer(c.text, &server, &error))
        << c.text << ": " << error;
    EXPECT_EQ(server.address.version, c.version) << c.text;
    EXPECT_EQ(server.port, c.port) << c.text;
    EXPECT_EQ(FormatIpAddress(server.address), c.address) << c.text;
    EXPECT_EQ(FormatDnsServer(server), c.formatted);
    DnsServerAddress again;
    ASSERT_TRUE(ParseDnsServer(FormatDnsServer(server), &again, &error));
    EXPECT_EQ(FormatIpAddress(again.address), c.address) << c.text;
    EXPECT_EQ(again.port, server.port) << c.text;
  }
}

TEST(DnsServersTest, RejectsMalformedTextWithAMessageNamingIt) {
  // Ports 0 and 65536 lie just outside the accepted range; a leading space is not trimmed.
  for (const char* text :
       {"", "localhost", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
        "127.0.0.1:53x", "127.0.0.1:-1", "1.2.3", "256.1.1.1", "[::1",
        "[::1]53", "[::1]:", "[127.0.0.1]", "::1:99999z", " 127.0.0.1"}) {
    DnsServerAddress server;
    std::string error;
    EXPECT_FALSE(ParseDnsServer(text, &server, &error)) << text;
    EXPECT_NE(error.find(std::string("\"") + text + "\""), std::string::npos)
        << error;
  }
}

TEST(DnsServersTest, NewDnsClientRefusesAMalformedServer) {
  DnsClientOptions options;
  // The first entry is well formed, so the refusal must come from the second.
  options.servers = {"127.0.0.1:5353", "dns.example"};
  std::string error;
  EXPECT_EQ(NewDnsClient(options, &error), nullptr);
  EXPECT_NE(error.find("\"dns.example\""), std::string::npos) << error;
}

TEST(DnsServersTest, NewDnsClientUsesTheSystemConfigurationByDefault) {
  // Only built, never asked: the system's servers are not ours to query.
  std::string error;
  std::unique_ptr<DnsClient> client = NewDnsClient(DnsClientOptions(), &error);
  EXPECT_NE(client, nullptr) << error;
}

}  // namespace
}  // namespace velmora::platform
