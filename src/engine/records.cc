#include "engine/records.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

bool IsLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f';
}

void RemoveQuotes(std::string* text, size_t begin, size_t end) {
  auto first = text->begin() + static_cast<std::ptrdiff_t>(begin);
  auto last = text->begin() + static_cast<std::ptrdiff_t>(end);
  text->erase(std::remove(first, last, '"'), last);
}

}  // namespace

void TrimLine(std::string* line) {
  size_t end = line->size();
  while (end > 0 && IsLineSpace((*line)[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsLineSpace((*line)[begin])) ++begin;
  line->resize(end);
  line->erase(0, begin);
}

std::vector<std::string> SplitFields(const std::string& text,
                                     const std::string& delimiter,
                                     bool keepEmpty) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  if (!delimiter.empty()) {
    for (size_t at = text.find(delimiter); at != std::string::npos;
         at = text.find(delimiter, start)) {
      if (keepEmpty || at > start)
        pieces.push_back(text.substr(start, at - start));
      start = at + delimiter.size();
    }
  }
  if (keepEmpty || start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

AddressField LocateAddress(const std::string& line) {
  AddressField field;
  if (line.find(',') == std::string::npos) {
    field.found = true;
    field.wholeLine = true;
    field.end = line.size();
    return field;
  }
  size_t offset = 0;
  for (const std::string& piece : SplitFields(line, ",", true)) {
    if (!piece.empty() && piece.find('@') != std::string::npos) {
      field.found = true;
      field.begin = offset;
      field.end = offset + piece.size();
      return field;
    }
    offset += piece.size() + 1;
  }
  return field;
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

}  // namespace velmora
