// Where the tests find the MaxMind DB fixtures that the build writes from
// tests/resolve/fixtures/*.json.

#ifndef VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_
#define VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_

#include <string>

namespace velmora::fixtures {

// An IPv6 tree with IPv4 mapped in: named, unnamed, continent-only and
// non-ASCII countries, values of every stored type, an IPv6 network.
inline std::string CountryTestMmdb() {
  return VELMORA_MMDB_FIXTURE_DIR "/country-test.mmdb";
}

// An IPv4-only tree (192.0.2.0/24 is Germany).
inline std::string CountryIpv4OnlyMmdb() {
  return VELMORA_MMDB_FIXTURE_DIR "/country-ipv4-only.mmdb";
}

// The same networks in each layout a country database may have: names
// (with codes), country/iso_code only, a top-level country_code only, and
// nothing Velmora reads (a registered country). 192.0.2.0/24 Germany,
// 198.51.100.0/24 Ivory Coast, 203.0.113.0/24 Türkiye, 100.64.0.0/10
// Bonaire, Sint Eustatius and Saba, 2001:db8::/32 Japan, 2001:db8:1::/48
// United Kingdom; the code-only ones add 198.18.0.0/15 with the code "EU".
inline std::string LayoutMmdb(const std::string& layout) {
  return VELMORA_MMDB_FIXTURE_DIR "/layout-" + layout + ".mmdb";
}

// Country names no database should give, one address each: a tab and a
// line break (198.51.100.201), escape sequences (.202), C1 controls and
// DEL (.203), 300 bytes (.204) and 300 bytes that differ only in the last
// (.205), "Foo" (.206) and "FOO" (.207), "others" (.208); and an ordinary
// IPv6 network (2001:db8:bad::/48, "Plainland").
inline std::string HostileNamesMmdb() {
  return VELMORA_MMDB_FIXTURE_DIR "/hostile-names.mmdb";
}

}  // namespace velmora::fixtures

#endif  // VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_
