#include "resolve/country_table.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

namespace {

using Table = std::unordered_map<std::string, std::string>;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The fields of one CSV line: plain, or quoted with "" for a quote.
std::vector<std::string> SplitCsvLine(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back().push_back(c);
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// iso_code,continent_code,name,cctld: the code to the name. The build
// checks the file's form (tests/tools), so a row it cannot read is skipped
// rather than trusted.
Table ReadTable(std::string_view csv) {
  Table table;
  bool header = true;
  while (!csv.empty()) {
    size_t end = csv.find('\n');
    if (end == std::string_view::npos) end = csv.size();
    std::string_view line = csv.substr(0, end);
    csv.remove_prefix(end == csv.size() ? end : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (header) {
      header = false;
      continue;
    }
    const std::vector<std::string> fields = SplitCsvLine(line);
    if (fields.size() < 3 || fields[0].size() != 2 || fields[2].empty()) {
      continue;
    }
    table.emplace(Upper(fields[0]), fields[2]);
  }
  return table;
}

const Table& TheTable() {
  // Built once, by whichever thread needs it first, and never changed.
  static const Table table = ReadTable(kCountriesCsv);
  return table;
}

}  // namespace

const std::string* CountryNameOfCode(std::string_view code) {
  if (code.size() != 2) return nullptr;
  const Table& table = TheTable();
  const auto found = table.find(Upper(code));
  return found == table.end() ? nullptr : &found->second;
}

size_t CountryTableSize() { return TheTable().size(); }

}  // namespace velmora
