/*
 * Finds the address in a mail-list line and derives the domain and output record from it.
 * LocateAddress scans the line once for byte offsets, which AddressAt, OutputRecord and
 * DomainOfLine reuse, so a field must be passed with the same unedited line it was located in. No
 * state is kept between calls.
 */
#include "engine/records.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

// Bytes behind the range move left as the quotes go, so offsets past `begin` no longer fit the
// text afterwards.
void RemoveQuotes(std::string* text, size_t begin, size_t end) {
  auto first = text->begin() + static_cast<std::ptrdiff_t>(begin);
  auto last = text->begin() + static_cast<std::ptrdiff_t>(end);
  text->erase(std::remove(first, last, '"'), last);
}

}  // namespace

bool HoldsNul(const std::string& line) {
  return std::memchr(line.data(), '\0', line.size()) != nullptr;
}

std::vector<std::string> SplitFields(const std::string& text,
                                     const std::string& delimiter,
                                     bool keepEmpty) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  // An empty delimiter would match at `start` forever; the whole text becomes one piece instead.
  if (!delimiter.empty()) {
    for (size_t at = text.find(delimiter); at != std::string::npos;
         at = text.find(delimiter, start)) {
      if (keepEmpty || at > start)
        pieces.push_back(text.substr(start, at - start));
      start = at + delimiter.size();
    }
  }
  // After a trailing delimiter `start` equals the size and substr gives an empty piece: "a,"
  // yields "a" and "" with keepEmpty, otherwise just "a".
  if (keepEmpty || start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

AddressField LocateAddress(const std::string& line) {
  AddressField field;
  if (HoldsNul(line)) return field;
  // Without a comma the line counts as found even when it holds no at sign; DomainOfLine then
  // returns false for it.
  if (line.find(',') == std::string::npos) {
    field.found = true;
    field.wholeLine = true;
    field.end = line.size();
    return field;
  }
  // The fields SplitFields(line, ",", true) would give, walked in place.
  size_t begin = 0;
  for (;;) {
    size_t end = line.find(',', begin);
    if (end == std::string::npos) end = line.size();
    if (end > begin &&
        std::memchr(line.data() + begin, '@', end - begin) != nullptr) {
      field.found = true;
      field.begin = begin;
      field.end = end;
      return field;
    }
    if (end == line.size()) return field;
    // After a trailing comma `begin` equals the line's size; the next pass sees an empty field and
    // returns not found.
    begin = end + 1;
  }
}

std::string AddressAt(const std::string& line, const AddressField& field) {
  if (!field.found) return std::string();
  if (field.wholeLine) return line;
  std::string address = line.substr(field.begin, field.end - field.begin);
  RemoveQuotes(&address, 0, address.size());
  return address;
}

std::string ExtractAddress(const std::string& line) {
  return AddressAt(line, LocateAddress(line));
}

std::string OutputRecord(std::string line, const AddressField& field) {
  if (field.found && !field.wholeLine)
    RemoveQuotes(&line, field.begin, field.end);
  return line;
}

bool DomainOf(const std::string& address, std::string* domain) {
  const size_t at = address.find('@');
  if (at == std::string::npos) return false;
  domain->assign(address, at + 1, std::string::npos);
  return true;
}

bool DomainOfLine(const std::string& line, const AddressField& field,
                  std::string* domain) {
  if (!field.found) return false;
  const size_t at = line.find('@', field.begin);
  // The search runs to the end of the line, so a hit beyond the field must be refused.
  if (at == std::string::npos || at >= field.end) return false;
  domain->assign(line, at + 1, field.end - at - 1);
  // Quotes removed from the address are removed from its domain as well.
  if (!field.wholeLine) RemoveQuotes(domain, 0, domain->size());
  return true;
}

}  // namespace velmora
