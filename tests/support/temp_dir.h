// A scratch folder for tests: fresh and empty when made, removed with
// everything in it when the test is done.

#ifndef VELMORA_TESTS_SUPPORT_TEMP_DIR_H_
#define VELMORA_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace velmora::testing {

// A fresh folder under the system's temporary folder ($TMPDIR, else /tmp;
// %TMP% on Windows). path() has no trailing separator; dir() has one, the
// form the engine takes its folders in. Removal first gives the owner back full access to the
// folder itself, so a test may leave it read-only.
class TempDir {
 public:
  TempDir() {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          parent / ("velmora-test-" + std::to_string(random() % 1000000000000ULL));
      std::error_code error;
      // False when the name is taken: try another.
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate.string();
        return;
      }
    }
    throw std::runtime_error("cannot create a folder under " + parent.string());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string dir() const { return path_ + platform::kPathSeparator; }

 private:
  std::string path_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_TEMP_DIR_H_
