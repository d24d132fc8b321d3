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

}  // namespace velmora::fixtures

#endif  // VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_
