#include "engine/explain_table.h"

#include <utility>

#include "base/text.h"

namespace velmora {

void ExplainTable::Add(uint64_t line, const std::string& written,
                       const std::string& asked, const std::string& country,
                       const ResolveNotes& notes) {
  std::string key = AsciiLower(asked);
  MutexLock lock(&mutex_);
  auto [it, added] = entries_.try_emplace(std::move(key));
  Entry& entry = it->second;
  ++entry.lines;
  // Workers take lines in order but finish them in any: the earliest line
  // of the name tells, whichever worker came first.
  if (!added && entry.firstLine <= line) return;
  entry.firstLine = line;
  if (written == it->first) {
    entry.written.clear();
  } else {
    entry.written = written;
  }
  entry.country = Text(country);
  entry.detail = Text(notes.detail);
  entry.step = notes.step;
}

const std::string* ExplainTable::Text(const std::string& text) {
  return &*texts_.insert(text).first;
}

void ExplainTable::ForEach(
    const std::function<void(const Explanation&)>& each) const {
  MutexLock lock(&mutex_);
  Explanation row;
  for (const auto& [name, entry] : entries_) {
    row.domain = entry.written.empty() ? name : entry.written;
    row.ascii = name;
    row.lines = entry.lines;
    row.country = *entry.country;
    row.step = entry.step;
    row.detail = *entry.detail;
    each(row);
  }
}

size_t ExplainTable::Size() const {
  MutexLock lock(&mutex_);
  return entries_.size();
}

void ExplainTable::Clear() {
  MutexLock lock(&mutex_);
  // Let go of the memory too: a run that explained a million names must
  // not keep it for the next.
  std::unordered_map<std::string, Entry>().swap(entries_);
  std::unordered_set<std::string>().swap(texts_);
}

}  // namespace velmora
