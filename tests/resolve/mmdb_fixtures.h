// Where the tests find the MaxMind DB fixtures that the build writes from
// tests/resolve/fixtures/*.json, and a scratch folder for files a test makes
// itself.

#ifndef VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_
#define VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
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

// A fresh, empty folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/velmora-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a folder under " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmora::fixtures

#endif  // VELMORA_TESTS_RESOLVE_MMDB_FIXTURES_H_
