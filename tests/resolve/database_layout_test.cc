// What CountryDatabase finds out about a database when it opens it, and the
// names it gives from databases that store only codes: one table of
// layouts, all written by tools/write_mmdb.pl from the same networks.

#include "resolve/database_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolve/country_database.h"
#include "resolve/country_table.h"
#include "resolve/mmdb_fixtures.h"

namespace velmora {
namespace {

// Checks what CountryDatabase learns on opening a database, and how addresses, description texts
// and country codes turn into names and dates. LayoutCases holds one expectation per fixture; the
// first test opens each path, compares its layout and puts FileName in front of the expected
// warnings. The address test runs one list of addresses through several layouts, so that a name
// cannot depend on the field it came from. The last two tests need no database and call DataDateOf
// and CountryNameOfCode directly.
struct LayoutCase {
  std::string path;
  std::string type;
  CountryFields fields;
  bool ipv4;
  bool ipv6;
  std::string fieldsRead;
  // What a user is told, in the words after the file's name.
  std::vector<std::string> warnings;
};

// Layouts that store only codes carry the table suffix in their fieldsRead text. An empty warnings
// list is itself an expectation: LayoutWarnings must then return nothing.
std::vector<LayoutCase> LayoutCases() {
  const std::string table = " (named from Velmora's countries table)";
  return {
      {fixtures::LayoutMmdb("names"), "Velmora-Test-Names",
       CountryFields::kNames, true, true, "country/names/en", {}},
      {fixtures::LayoutMmdb("iso-code"), "Velmora-Test-Iso-Code",
       CountryFields::kCodes, true, true, "country/iso_code" + table, {}},
      {fixtures::LayoutMmdb("country-code"), "Velmora-Test-Country-Code",
       CountryFields::kCodes, true, true, "country_code" + table, {}},
      {fixtures::LayoutMmdb("unreadable"), "Velmora-Test-Unreadable",
       CountryFields::kNone, true, true, "none",
       {" has no country names or codes that Velmora can read (database type "
        "\"Velmora-Test-Unreadable\"): DNS modes will find no country."}},
      {fixtures::LayoutMmdb("ipv6-only"), "Velmora-Test-IPv6-Only",
       CountryFields::kNames, false, true, "country/names/en",
       {" has no IPv4 data (database type \"Velmora-Test-IPv6-Only\"): DNS "
        "modes will find no country for IPv4 addresses."}},
      {fixtures::CountryIpv4OnlyMmdb(), "Velmora-Test-Country-IPv4",
       CountryFields::kNames, true, false, "country/names/en",
       {" has no IPv6 data (database type \"Velmora-Test-Country-IPv4\"): DNS "
        "modes will find no country for IPv6 addresses."}},
      {fixtures::CountryTestMmdb(), "Velmora-Test-Country",
       CountryFields::kNames, true, true, "country/names/en", {}},
  };
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path comes
// back; "a/b.mmdb" gives "b.mmdb".
std::string FileName(const std::string& path) {
  return path.substr(path.find_last_of("/\\") + 1);
}

TEST(DatabaseLayoutTest, OpenReadsWhatEachLayoutHolds) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.path);
    const CountryDatabase db(c.path);
    const DatabaseLayout& layout = db.layout();
    EXPECT_EQ(layout.databaseType, c.type);
    EXPECT_FALSE(layout.description.empty());
    // Only a lower bound, so that fixtures can be built again without a change here.
    EXPECT_GT(layout.buildEpoch, 1500000000u);
    EXPECT_EQ(layout.fields, c.fields);
    EXPECT_EQ(layout.hasIpv4, c.ipv4);
    EXPECT_EQ(layout.hasIpv6, c.ipv6);
    EXPECT_EQ(FieldsReadText(layout), c.fieldsRead);
    std::vector<std::string> expected;
    for (const std::string& warning : c.warnings) {
      expected.push_back(FileName(c.path) + warning);
    }
    EXPECT_EQ(LayoutWarnings(layout, c.path), expected);
  }
}

// Whichever field a database keeps the country in, an address gets the
// same name; a code no country has, and a registered country, give none.
TEST(DatabaseLayoutTest, EveryReadableLayoutGivesTheSameNames) {
  // Several rows are one IPv4 address in other forms: c000:0201 holds the bytes 192, 0, 2, 1, and
  // 3221225985 is 192 * 2^24 + 2 * 256 + 1.
  const struct {
    const char* address;
    const char* country;
  } kAddresses[] = {
      {"192.0.2.1", "Germany"},
      {"192.0.2.255", "Germany"},
      {"::ffff:192.0.2.9", "Germany"},
      {"2002:c000:0201::1", "Germany"},  // 6to4 of 192.0.2.1
      {"198.51.100.77", "Ivory Coast"},
      {"203.0.113.5", "T\xc3\xbcrkiye"},
      {"100.100.1.1", "Bonaire, Sint Eustatius and Saba"},
      {"2001:db8::1", "Japan"},
      {"2001:db8:2::1", "Japan"},
      {"2001:db8:1::5", "United Kingdom"},
      {"198.18.0.1", ""},  // "EU" in the code-only layouts
      {"10.0.0.1", ""},
      {"2001:db9::1", ""},
      {"3221225985", "Germany"},  // 192.0.2.1 as getaddrinfo reads it
  };
  for (const char* layout : {"names", "iso-code", "country-code", "unreadable"}) {
    SCOPED_TRACE(layout);
    const CountryDatabase db(fixtures::LayoutMmdb(layout));
    // The unreadable layout must still open, but then gives no name for any address in the list.
    const bool readable = std::string(layout) != "unreadable";
    for (const auto& a : kAddresses) {
      // Fresh for each address, so a name left from the previous one cannot hide a failed lookup.
      std::string country;
      const bool found = CountryOfAddress(a.address, &db, &country);
      EXPECT_EQ(country, readable ? a.country : "") << a.address;
      EXPECT_EQ(found, !country.empty()) << a.address;
    }
  }
}

// The time counts only when complete with seconds and UTC; "04:33, hourly" leaves the bare date.
// "data of" must start a word, which rules out "metadata of", and the search goes on past a "data
// of" that no date follows. Month and day need two digits.
TEST(DatabaseLayoutTest, DataDateAsTheBuilderRecordsIt) {
  const struct {
    const char* description;
    const char* date;
  } cases[] = {
      {"Velmora country database from Debian's tor-geoipdb (IPFire Project "
       "Location Database Export), data of 2026-06-25 04:33:59 UTC, licence "
       "CC BY-SA 4.0",
       "2026-06-25 04:33:59 UTC"},
      {"data of 2026-06-25", "2026-06-25"},
      {"data of 2026-06-25 04:33, hourly", "2026-06-25"},
      {"no data of note; data of 2025-01-31 00:00:00 UTC",
       "2025-01-31 00:00:00 UTC"},
      {"metadata of 2026-01-01", ""},
      {"GeoLite2 Country database", ""},
      {"data of June 2026", ""},
      {"data of 2026-6-25", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataDateOf(c.description), c.date) << c.description;
  }
}

// Codes match in either case but only at their full length. UK has no row because the ISO code of
// the United Kingdom is GB.
TEST(CountryTableTest, NamesOfTheShippedTable) {
  const struct {
    const char* code;
    const char* name;  // null: none
  } cases[] = {
      {"DE", "Germany"},
      {"de", "Germany"},
      {"TR", "T\xc3\xbcrkiye"},
      {"BQ", "Bonaire, Sint Eustatius and Saba"},  // quoted in the file
      {"XK", "Kosovo"},
      {"ZW", "Zimbabwe"},  // the last row
      {"AD", "Andorra"},   // the first row
      {"EU", nullptr},
      {"ZZ", nullptr},
      {"UK", nullptr},
      {"DEU", nullptr},
      {"D", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::string* name = CountryNameOfCode(c.code);
    if (c.name == nullptr) {
      // The message is evaluated only when the check fails, that is when name is not null, so
      // *name is never read through a null pointer.
      EXPECT_EQ(name, nullptr) << c.code << ": " << *name;
    } else {
      // ASSERT leaves the test here on null, before the next line dereferences name.
      ASSERT_NE(name, nullptr) << c.code;
      EXPECT_EQ(*name, c.name) << c.code;
    }
  }
  // Adding or removing a row of the table means changing this count too.
  EXPECT_EQ(CountryTableSize(), 250u);
}

}  // namespace
}  // namespace velmora
