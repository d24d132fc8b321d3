// Test fixtures whose suite shares one loopback Knot server serving the test
// zones (servfail.test answering SERVFAIL), and, for the resolvers, the
// country-test database. The server starts once per suite: starting Knot
// costs far more than a case.

#ifndef VELMORA_TESTS_RESOLVE_LOOPBACK_ZONE_TEST_H_
#define VELMORA_TESTS_RESOLVE_LOOPBACK_ZONE_TEST_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dns/dns_client.h"
#include "resolve/country_database.h"
#include "resolve/mmdb_fixtures.h"
#include "support/dns_test_server.h"

namespace velmora::testing {

// A name under the test zone the server answers for.
inline std::string V(const std::string& label) {
  return label + ".velmora.test";
}

class LoopbackZoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new DnsTestServer();
    ASSERT_TRUE(server_->Start(TestZoneDirectory(), {"servfail.test"}))
        << server_->Error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr); }

  // A fresh client (empty cache) asking only the loopback server.
  static std::unique_ptr<platform::DnsClient> NewLoopbackClient() {
    platform::DnsClientOptions options;
    options.servers = {server_->Address()};
    std::string error;
    std::unique_ptr<platform::DnsClient> client =
        platform::NewDnsClient(options, &error);
    EXPECT_NE(client, nullptr) << error;
    return client;
  }

  inline static DnsTestServer* server_ = nullptr;
};

// The above with the country-test database open for the whole suite.
class LoopbackZoneAndDatabaseTest : public LoopbackZoneTest {
 protected:
  static void SetUpTestSuite() {
    LoopbackZoneTest::SetUpTestSuite();
    database_ = new CountryDatabase(fixtures::CountryTestMmdb());
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
    LoopbackZoneTest::TearDownTestSuite();
  }

  inline static CountryDatabase* database_ = nullptr;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_RESOLVE_LOOPBACK_ZONE_TEST_H_
