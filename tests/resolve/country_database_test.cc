// CountryDatabase against real MaxMind DB files written from the readable
// sources in tests/resolve/fixtures by tools/write_mmdb.pl.

#include "resolve/country_database.h"

#include <gtest/gtest.h>
// The status codes the database's errors carry; and gai_strerror and
// EAI_NONAME, which come with libmaxminddb's interface.
#include <maxminddb.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resolve/mmdb_fixtures.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using Path = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Joined(const Path& path) {
  std::string text;
  for (const std::string& element : path) text += "/" + element;
  return text;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  ASSERT_TRUE(out.good()) << path;
}

class CountryDatabaseTest : public ::testing::Test {
 protected:
  // GetField by address, which must look up without failing.
  std::string Field(const std::string& address, const std::string& language,
                    const Path& path) const {
    std::string value = "unset";
    const Status status = db_.GetField(address, language, path, &value);
    EXPECT_TRUE(status.ok()) << address << ": " << status.Describe();
    return value;
  }

  CountryDatabase db_{fixtures::CountryTestMmdb()};
  CountryDatabase ipv4Only_{fixtures::CountryIpv4OnlyMmdb()};
};

// --- opening -------------------------------------------------------------

// The full message of an open failure is what the user sees, so it must be
// the fixed text, the path, and the library's explanation of the status.
void ExpectOpenFailure(const std::string& path, int expectedStatus) {
  try {
    CountryDatabase db(path);
    ADD_FAILURE() << "opened " << path;
  } catch (const std::system_error& e) {
    EXPECT_EQ(&e.code().category(), &MmdbErrors::Category()) << path;
    if (expectedStatus != 0) {
      EXPECT_EQ(e.code().value(), expectedStatus) << path;
    }
    EXPECT_NE(e.code().value(), MMDB_SUCCESS) << path;
    EXPECT_EQ(std::string(e.what()),
              "Failed to open the MMDB database \"" + path +
                  "\": " + MMDB_strerror(e.code().value()));
  }
}

TEST(CountryDatabaseOpenTest, FailuresThrowSystemErrorWithPathAndStatus) {
  testing::TempDir dir;
  const std::string valid = ReadFile(fixtures::CountryTestMmdb());
  ASSERT_FALSE(valid.empty());

  const std::string empty = dir.path() + "/empty.mmdb";
  WriteFile(empty, "");
  const std::string garbage = dir.path() + "/garbage.mmdb";
  WriteFile(garbage, std::string(4096, '\x5a'));
  // The metadata sits at the end of the file; cutting it off leaves a file
  // that looks plausible at its start.
  const std::string truncated = dir.path() + "/truncated.mmdb";
  WriteFile(truncated, valid.substr(0, valid.size() / 2));
  // Opening a FIFO would wait for a writer that never comes; a device may
  // never end.
#ifdef _WIN32
  const std::string fifo = "NUL";
#else
  const std::string fifo = dir.path() + "/fifo.mmdb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif

  const struct {
    std::string path;
    int status;  // 0: any failure status will do
  } cases[] = {
      {dir.path() + "/missing.mmdb", MMDB_FILE_OPEN_ERROR},
      {dir.path(), 0},  // a directory
      {empty, 0},
      {garbage, MMDB_INVALID_METADATA_ERROR},
      {truncated, MMDB_INVALID_METADATA_ERROR},
      {fifo, MMDB_FILE_OPEN_ERROR},
  };
  for (const auto& c : cases) ExpectOpenFailure(c.path, c.status);
}

// --- error category --------------------------------------------------------

TEST(MmdbErrorsTest, CategoryNameAndMessages) {
  const std::error_category& category = MmdbErrors::Category();
  EXPECT_STREQ(category.name(), "MmdbErrors");
  EXPECT_EQ(&category, &MmdbErrors::Category());
  for (int code : {MMDB_FILE_OPEN_ERROR, MMDB_CORRUPT_SEARCH_TREE_ERROR,
                   MMDB_IPV6_LOOKUP_IN_IPV4_DATABASE_ERROR}) {
    EXPECT_EQ(category.message(code), MMDB_strerror(code));
  }
  EXPECT_EQ(
      category.message(MMDB_IPV6_LOOKUP_IN_IPV4_DATABASE_ERROR),
      "You attempted to look up an IPv6 address in an IPv4-only database");
  // Codes the library does not know still get its own generic text.
  EXPECT_EQ(category.message(4711), MMDB_strerror(4711));

  const std::error_code code(MMDB_IO_ERROR, category);
  EXPECT_EQ(code, std::error_code(MMDB_IO_ERROR, MmdbErrors::Category()));
  EXPECT_NE(code, std::error_code(MMDB_IO_ERROR, std::generic_category()));
}

TEST(MmdbErrorsTest, MessageWithoutLibraryTextNamesTheCode) {
  EXPECT_EQ(MmdbErrors::MessageFromText(42, nullptr), "unknown MMDB error #42");
  EXPECT_EQ(MmdbErrors::MessageFromText(-7, ""), "unknown MMDB error #-7");
  EXPECT_EQ(MmdbErrors::MessageFromText(3, "bad metadata"), "bad metadata");
}

TEST(MmdbErrorsTest, ConcurrentFirstUseGivesOneInstance) {
  std::vector<const void*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &MmdbErrors::Category(); });
  }
  for (std::thread& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

// --- LookupAddress ---------------------------------------------------------

// The record of `address`, which must look up without failing.
DatabaseRecord Lookup(const CountryDatabase& db, const std::string& address) {
  DatabaseRecord record;
  const Status status = db.LookupAddress(address, &record);
  EXPECT_TRUE(status.ok()) << address << ": " << status.Describe();
  return record;
}

TEST_F(CountryDatabaseTest, LookupFindsCoveringNetwork) {
  const struct {
    const CountryDatabase* db;
    std::string address;
    uint16_t netmask;  // in the tree's own address width
  } cases[] = {
      {&db_, "192.0.2.1", 96 + 24},
      {&db_, "::ffff:192.0.2.77", 96 + 24},  // IPv4-mapped, aliased
      {&db_, "2001:db8::1", 32},
      {&db_, "2001:db8:ffff:ffff::1", 32},
      {&ipv4Only_, "192.0.2.254", 24},
  };
  for (const auto& c : cases) {
    const DatabaseRecord record = Lookup(*c.db, c.address);
    EXPECT_TRUE(record.found) << c.address;
    EXPECT_EQ(record.netmask, c.netmask) << c.address;
  }
}

TEST_F(CountryDatabaseTest, LookupOfNoAddressFailsWithTheSystemsWords) {
  for (const std::string text :
       {"999.1.1.1", "", "not an address", "example.com", " 192.0.2.1",
        "192.0.2.1 ", "2001:db8::g"}) {
    DatabaseRecord record;
    record.found = true;
    const Status status = db_.LookupAddress(text, &record);
    EXPECT_FALSE(status.ok()) << "accepted [" << text << "]";
    // The resolver's own text for a name that is no numeric address.
    EXPECT_EQ(status.message(), gai_strerror(EAI_NONAME)) << text;
    EXPECT_FALSE(record.found) << text;
  }
}

// No network covering an address is an answer, not a failure.
TEST_F(CountryDatabaseTest, LookupOutsideEveryNetworkIsNotFound) {
  for (const std::string address :
       {"10.0.0.1", "192.0.3.0", "198.51.101.1", "2001:db9::1", "::1"}) {
    DatabaseRecord record;
    record.found = true;
    EXPECT_TRUE(db_.LookupAddress(address, &record).ok()) << address;
    EXPECT_FALSE(record.found) << address;
  }
}

TEST_F(CountryDatabaseTest, Ipv6LookupInIpv4DatabaseFailsWithTheLibrarysStatus) {
  DatabaseRecord record;
  const Status status = ipv4Only_.LookupAddress("2001:db8::1", &record);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(&status.code().category(), &MmdbErrors::Category());
  EXPECT_EQ(status.code().value(), MMDB_IPV6_LOOKUP_IN_IPV4_DATABASE_ERROR);
  EXPECT_EQ(status.Describe(),
            "Database error while looking up address \"2001:db8::1\": You "
            "attempted to look up an IPv6 address in an IPv4-only database");
  EXPECT_FALSE(record.found);
}

TEST(CountryDatabaseDamageTest,
     CorruptSearchTreeFailsTheLookupAndFindsNothing) {
  testing::TempDir dir;
  std::string bytes = ReadFile(fixtures::CountryTestMmdb());
  ASSERT_GT(bytes.size(), 64u);
  // The search tree starts the file; all-ones records point far beyond it,
  // while the metadata at the end stays intact so the file still opens.
  bytes.replace(0, 64, std::string(64, '\xff'));
  const std::string path = dir.path() + "/damaged.mmdb";
  WriteFile(path, bytes);

  CountryDatabase db(path);
  DatabaseRecord record;
  const Status status = db.LookupAddress("192.0.2.1", &record);
  EXPECT_EQ(status.code().value(), MMDB_CORRUPT_SEARCH_TREE_ERROR);
  EXPECT_EQ(status.Describe(),
            std::string("Database error while looking up address "
                        "\"192.0.2.1\": ") +
                MMDB_strerror(MMDB_CORRUPT_SEARCH_TREE_ERROR));
  // Its layout reads as holding nothing, rather than failing the open.
  EXPECT_EQ(db.layout().fields, CountryFields::kNone);
  std::string country = "unchanged";
  EXPECT_FALSE(CountryOfAddress("192.0.2.1", &db, &country));
  EXPECT_EQ(country, "unchanged");
}

// --- GetField --------------------------------------------------------------

TEST_F(CountryDatabaseTest, GetFieldRendersEachType) {
  const std::string kUint64Max = "18446744073709551615";
  const std::string kWithZeroByte("Atlantis\0Hidden", 15);
  const struct {
    std::string address;
    std::string language;
    Path path;
    std::string expected;
  } cases[] = {
      {"192.0.2.1", "en", {"country", "names"}, "Germany"},
      {"192.0.2.1", "de", {"country", "names"}, "Deutschland"},
      {"192.0.2.1", "", {"country", "iso_code"}, "DE"},
      {"192.0.2.1", "", {"traits", "is_anycast"}, "true"},
      {"192.0.2.1", "", {"traits", "is_satellite"}, "false"},
      {"192.0.2.1", "", {"traits", "accuracy"}, "100"},        // uint16
      {"192.0.2.1", "", {"traits", "asn"}, "4294967295"},      // uint32
      {"192.0.2.1", "", {"traits", "serial"}, kUint64Max},     // uint64
      {"192.0.2.1", "", {"traits", "utc_offset"}, "-7200"},    // int32
      {"192.0.2.1", "", {"traits", "latitude"}, "51.500000"},  // double
      {"192.0.2.1", "", {"traits", "whole"}, "3.000000"},      // double
      {"192.0.2.1", "", {"traits", "ratio"}, "0.250000"},      // float
      {"192.0.2.1", "", {"traits", "huge"}, ""},               // uint128
      {"192.0.2.1", "", {"traits", "tags"}, ""},               // array
      {"192.0.2.1", "", {"traits", "parts"}, ""},              // map
      {"192.0.2.1", "", {"country"}, ""},                      // map
      {"192.0.2.1", "", {}, ""},                               // the record
      {"192.0.2.1", "", {"traits", "tags", "1"}, "second"},    // index
      {"192.0.2.1", "", {"traits", "parts", "a"}, "b"},
      {"2001:db8::42", "en", {"country", "names"}, "Japan"},
      {"198.18.0.1", "en", {"country", "names"}, "C\xc3\xb4te d'Ivoire"},
      {"198.18.1.1", "en", {"country", "names"}, "T\xc3\xbcrkiye"},
      // The stored bytes, zero byte included.
      {"100.64.0.1", "en", {"country", "names"}, kWithZeroByte},
      // An empty value is a value: no second read.
      {"100.64.2.1", "en", {"country", "names"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Field(c.address, c.language, c.path), c.expected)
        << c.address << " " << Joined(c.path) << " [" << c.language << "]";
  }
}

TEST_F(CountryDatabaseTest, GetFieldReadsAgainUnderZeroWhenLanguageMissing) {
  const struct {
    std::string address;
    std::string language;
    Path path;
    std::string expected;
  } cases[] = {
      // names has "0" but no "en".
      {"198.51.100.1", "en", {"country", "names"}, "France"},
      {"198.51.100.1", "0", {"country", "names"}, "France"},
      {"198.51.100.1", "de", {"country", "names"}, "Frankreich"},
      // names has neither "en" nor "0".
      {"198.51.100.200", "en", {"country", "names"}, ""},
      {"198.51.100.200", "0", {"country", "names"}, ""},
      // No "fr" and no "0": empty after the second read.
      {"192.0.2.1", "fr", {"country", "names"}, ""},
      // A language key on an array is no index; "0" is the first element.
      {"192.0.2.1", "en", {"traits", "tags"}, "first"},
      // An empty language adds nothing, so the retry reads path/0.
      {"192.0.2.1", "", {"traits", "tags", "5"}, ""},
      {"192.0.2.1", "", {"nothing", "here"}, ""},
      // Only a value with data stops the retry; "\0Nowhere" is one.
      {"100.64.1.1", "en", {"country", "names"}, std::string("\0Nowhere", 8)},
      {"100.64.1.1", "xx", {"country", "names"}, "Lemuria"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Field(c.address, c.language, c.path), c.expected)
        << c.address << " " << Joined(c.path) << " [" << c.language << "]";
  }
}

TEST_F(CountryDatabaseTest, GetFieldWithoutFoundResultIsEmpty) {
  EXPECT_EQ(db_.GetField(nullptr, "en", {"country", "names"}), "");

  DatabaseRecord record = Lookup(db_, "192.0.2.1");
  ASSERT_EQ(db_.GetField(&record, "en", {"country", "names"}), "Germany");
  ASSERT_EQ(db_.CountryName(record), "Germany");
  // A result that found nothing must not read whatever record happens to
  // start the data section.
  record.found = false;
  record.offset = 0;
  EXPECT_EQ(db_.GetField(&record, "en", {"country", "names"}), "");
  EXPECT_EQ(db_.GetField(&record, "", {}), "");
  EXPECT_EQ(db_.CountryName(record), "");
}

TEST_F(CountryDatabaseTest, GetFieldByAddressFailsAsLookupDoes) {
  const Path path = {"country", "names"};
  std::string value = "unset";
  EXPECT_EQ(db_.GetField("999.1.1.1", "en", path, &value).message(),
            gai_strerror(EAI_NONAME));
  EXPECT_EQ(value, "");
  value = "unset";
  EXPECT_TRUE(db_.GetField("10.0.0.1", "en", path, &value).ok());
  EXPECT_EQ(value, "");
  value = "unset";
  EXPECT_EQ(ipv4Only_.GetField("2001:db8::1", "en", path, &value)
                .code()
                .value(),
            MMDB_IPV6_LOOKUP_IN_IPV4_DATABASE_ERROR);
  EXPECT_EQ(value, "");
}

// --- CountryOfAddress ------------------------------------------------------

struct CountryCase {
  bool ipv4Only;
  std::string address;
  bool found;
  std::string country;
};

const std::vector<CountryCase>& CountryCases() {
  static const std::vector<CountryCase> cases = {
      {false, "192.0.2.1", true, "Germany"},
      {false, "192.0.2.255", true, "Germany"},
      {false, "::ffff:192.0.2.9", true, "Germany"},
      {false, "2001:db8::1", true, "Japan"},
      {false, "2001:DB8:0:0:0:0:0:2", true, "Japan"},
      {false, "198.51.100.7", true, "France"},  // found under names/0
      {false, "198.18.0.200", true, "C\xc3\xb4te d'Ivoire"},
      {false, "198.18.1.3", true, "T\xc3\xbcrkiye"},
      {false, "100.64.0.1", true, "Atlantis"},  // cut at the zero byte
      {false, "198.51.100.130", false, ""},     // names without en and 0
      {false, "203.0.113.5", false, ""},        // continent only
      {false, "100.64.1.1", false, ""},         // en starts with a zero byte
      {false, "100.64.2.1", false, ""},         // en is empty
      {false, "10.0.0.1", false, ""},           // outside every network
      {false, "2001:db9::1", false, ""},
      // Forms getaddrinfo reads but inet_pton does not: the general path.
      {false, "3221225985", true, "Germany"},  // 192.0.2.1 as one number
      {false, "192.0.513", true, "Germany"},
      {false, "0300.0.2.1", true, "Germany"},
      {false, "2001:db8::1%1", true, "Japan"},
      {false, "999.1.1.1", false, ""},  // no address
      {false, "mail.example.com", false, ""},
      {false, "", false, ""},
      {true, "192.0.2.1", true, "Germany"},
      {true, "2001:db8::1", false, ""},  // IPv6 in an IPv4 tree
  };
  return cases;
}

TEST_F(CountryDatabaseTest, CountryOfAddress) {
  for (const CountryCase& c : CountryCases()) {
    std::string country = "unchanged";
    EXPECT_EQ(
        CountryOfAddress(c.address, c.ipv4Only ? &ipv4Only_ : &db_, &country),
        c.found)
        << c.address;
    EXPECT_EQ(country, c.found ? c.country : "unchanged") << c.address;
  }
}

TEST_F(CountryDatabaseTest, CountryOfAddressWithoutDatabaseFindsNothing) {
  std::string country = "unchanged";
  EXPECT_FALSE(CountryOfAddress("192.0.2.1", nullptr, &country));
  EXPECT_FALSE(CountryOfAddress("", nullptr, &country));
  EXPECT_EQ(country, "unchanged");
}

// Many workers share one database without a lock; under the thread
// sanitizer this also shows that lookups touch no shared mutable state.
TEST_F(CountryDatabaseTest, ConcurrentLookupsOnOneDatabaseAgree) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const std::vector<CountryCase>& cases = CountryCases();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the table from its own starting point, so that
        // different records are read at the same moment.
        for (size_t i = 0; i < cases.size(); ++i) {
          const CountryCase& c = cases[(i + t) % cases.size()];
          std::string country;
          const bool found = CountryOfAddress(
              c.address, c.ipv4Only ? &ipv4Only_ : &db_, &country);
          if (found != c.found || (found && country != c.country)) {
            wrong.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmora
