// What a country database holds, as far as Velmora reads it: its metadata
// and, found by looking at a sample of its records when it is opened, which
// IP versions it covers and where its records keep the country. Many free
// country databases store only a code; without this a database Velmora
// cannot read would look like one that finds no address.

#ifndef VELMORA_RESOLVE_DATABASE_LAYOUT_H_
#define VELMORA_RESOLVE_DATABASE_LAYOUT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

enum class CountryFields {
  kNone,   // neither names nor codes: no address finds a country
  kNames,  // country/names/en (or names/0), read as stored
  kCodes,  // no names, but country/iso_code or a top-level country_code,
           // named from the shipped countries table (country_table.h)
};

struct DatabaseLayout {
  std::string databaseType;  // the metadata's database_type
  // The metadata's description in English, else in its first language.
  std::string description;
  uint64_t buildEpoch = 0;  // the metadata's build time, seconds since 1970
  int ipVersion = 0;        // the tree's width: 4 or 6
  bool hasIpv4 = false;     // some IPv4 address has a record
  bool hasIpv6 = false;     // some IPv6 address outside the IPv4 part has one
  CountryFields fields = CountryFields::kNone;
  // Which code fields the sampled records hold (with any kind of fields).
  bool isoCodes = false;      // country/iso_code
  bool countryCodes = false;  // country_code
};

// The date of the data, where the description records it the way
// tools/make_country_mmdb.pl writes it ("... data of 2026-06-25 04:33:59
// UTC ..."): "2026-06-25 04:33:59 UTC", or the date alone when no time
// follows it. Empty when the description has none.
std::string DataDateOf(const std::string& description);

// The fields a lookup reads, for people: "country/names/en",
// "country/iso_code (named from Velmora's countries table)", or "none".
std::string FieldsReadText(const DatabaseLayout& layout);

// What to tell the user about a database of this layout at `path` (named
// by its file name), one sentence each: that it gives no country at all, or
// none for one IP version. Empty for a database that gives countries for
// both.
std::vector<std::string> LayoutWarnings(const DatabaseLayout& layout,
                                        const std::string& path);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_DATABASE_LAYOUT_H_
