// What a folder holds, for tests that prove a run changed nothing there:
// every file, folder and link under it (a link by what it points at, never
// followed; a file by a checksum of its bytes).

#ifndef VELMORA_TESTS_SUPPORT_TREE_SNAPSHOT_H_
#define VELMORA_TESTS_SUPPORT_TREE_SNAPSHOT_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/checksum.h"

namespace velmora::testing {

// Path -> "folder", "link to TARGET" or the file's checksum, for everything
// under `root` but the paths in `leftOut` (a folder with what it holds).
inline std::map<std::string, std::string> TreeSnapshot(
    const std::string& root, const std::vector<std::string>& leftOut = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    if (std::find(leftOut.begin(), leftOut.end(), path) != leftOut.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      entries[path] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      entries[path] = std::to_string(Checksum64(bytes));
    } else {
      entries[path] = "folder";
    }
  }
  return entries;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_TREE_SNAPSHOT_H_
