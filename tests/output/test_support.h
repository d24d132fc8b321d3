// Helpers the output's tests and those of the layers above share: whole
// files written and read, an output file cut into its records, waiting on a
// state with a timeout, and rules made to measure.

#ifndef VELMORA_TESTS_OUTPUT_TEST_SUPPORT_H_
#define VELMORA_TESTS_OUTPUT_TEST_SUPPORT_H_

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "rules/rule_tables.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// Polls `done` until it holds or `timeout` passes; true when it held.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Writes `contents` to `path`, replacing the file.
inline void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The file's bytes; empty when missing.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Names of the regular files directly in `dir`, sorted.
inline std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `text` cut at each "\r\n"; a final piece without one is kept too.
inline std::vector<std::string> SplitRecords(const std::string& text) {
  std::vector<std::string> records;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", start)) {
    records.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  if (start < text.size()) records.push_back(text.substr(start));
  return records;
}

// Rules with the given country files (lower-case name -> file) and
// defaults for the result directory template and the extension.
inline ActiveRules MakeRules(std::map<std::string, std::string> countryFiles = {},
                             const std::string& resultDir = "Result",
                             const std::string& outputExt = ".txt") {
  ActiveRules rules;
  rules.pack.defaults.result_dir = resultDir;
  rules.pack.defaults.output_ext = outputExt;
  rules.tables.countryFiles = std::move(countryFiles);
  return rules;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_OUTPUT_TEST_SUPPORT_H_
