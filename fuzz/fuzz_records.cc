// libFuzzer target: arbitrary bytes as one mail-list line, as the reader
// queues it. Whatever the line holds, the trimmed line, its fields, its
// address, its domain and the record written for it must agree with each
// other, and the record must stay one line that differs from the line only
// by the double quotes of the address's field; a line holding a NUL byte has
// no address.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/records.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f';
}

std::string WithoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  // The reader cuts lines at line feeds.
  raw = raw.substr(0, raw.find('\n'));
  std::string line = raw;
  velmora::TrimInPlace(&line);
  Check(raw.find(line) != std::string::npos);
  Check(line.empty() ||
        (!IsLineSpace(line.front()) && !IsLineSpace(line.back())));
  if (line.empty()) return 0;  // never queued

  // Fields: every piece, commas put back, is the line again.
  const std::vector<std::string> fields = velmora::SplitFields(line, ",", true);
  Check(fields.size() ==
        static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1);
  std::string joined;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined += ',';
    joined += fields[i];
  }
  Check(joined == line);
  size_t nonEmpty = 0;
  for (const std::string& field : fields) nonEmpty += field.empty() ? 0 : 1;
  Check(velmora::SplitFields(line, ",", false).size() == nonEmpty);

  const velmora::AddressField field = velmora::LocateAddress(line);
  // A line holding a NUL byte is no text: it has no address and is left
  // out with the lines without one.
  if (velmora::HoldsNul(line)) {
    Check(!field.found);
    return 0;
  }
  const std::string address = velmora::AddressAt(line, field);
  Check(address == velmora::ExtractAddress(line));
  const std::string record = velmora::OutputRecord(line, field);
  Check(record.find('\n') == std::string::npos);

  if (fields.size() == 1) {
    // No comma: the whole line is the address and the record.
    Check(field.found && field.wholeLine);
    Check(address == line && record == line);
  } else if (!field.found) {
    Check(address.empty() && record == line);
    for (const std::string& piece : fields) {
      Check(piece.find('@') == std::string::npos);
    }
  } else {
    // The first field that holds an at sign, quotes removed from it alone.
    Check(!field.wholeLine && field.begin < field.end &&
          field.end <= line.size());
    const std::string chosen =
        line.substr(field.begin, field.end - field.begin);
    Check(chosen.find(',') == std::string::npos);
    Check(chosen.find('@') != std::string::npos);
    Check(field.begin == 0 || line[field.begin - 1] == ',');
    Check(field.end == line.size() || line[field.end] == ',');
    size_t offset = 0;
    for (const std::string& piece : fields) {
      if (offset == field.begin) {
        Check(piece == chosen);
        break;
      }
      Check(piece.find('@') == std::string::npos);
      offset += piece.size() + 1;
    }
    Check(offset == field.begin);
    Check(address == WithoutQuotes(chosen));
    Check(record ==
          line.substr(0, field.begin) + address + line.substr(field.end));
  }

  std::string domain = "stale";
  const bool hasDomain = velmora::DomainOf(address, &domain);
  const size_t at = address.find('@');
  Check(hasDomain == (at != std::string::npos));
  if (hasDomain) Check(domain == address.substr(at + 1));
  return 0;
}
