// A scratch folder for tests: fresh and empty when made, removed with
// everything in it when the test is done.

#ifndef VELMORA_TESTS_SUPPORT_TEMP_DIR_H_
#define VELMORA_TESTS_SUPPORT_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::testing {

// A fresh folder under the system's temporary folder ($TMPDIR, else /tmp).
// path() has no trailing separator; dir() has one, the form the engine takes
// its folders in. Removal first gives the owner back full access to the
// folder itself, so a test may leave it read-only.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a folder as " + pattern);
    }
    path_ = pattern;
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
  std::string dir() const { return path_ + "/"; }

 private:
  std::string path_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_TEMP_DIR_H_
