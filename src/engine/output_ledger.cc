#include "engine/output_ledger.h"

#include <algorithm>
#include <memory>

namespace velmora {

platform::AppendStatus OutputLedger::Append(const std::string& path,
                                            const std::string& record,
                                            std::string_view ending,
                                            uint64_t* lost,
                                            std::error_code* error) {
  *lost = 0;
  platform::AppendFile file(path);
  if (!file.IsOpen()) {
    if (error != nullptr) *error = file.error();
    return platform::AppendStatus::kOpenFailed;
  }
  uint64_t size = 0;
  // A file that cannot be sized is written all the same, just not checked.
  const bool sized = file.Size(&size);
  Entry* entry = nullptr;
  if (sized) {
    const auto [found, isNew] = files_.try_emplace(path, Entry{size, size, 0});
    entry = &found->second;
    if (!isNew) *lost = Reconcile(path, entry, &file, &size);
  }
  platform::AppendStatus status = file.Append(record, ending);
  const platform::AppendStatus closed = file.Close();
  if (status == platform::AppendStatus::kOk) status = closed;
  if (status == platform::AppendStatus::kOk && entry != nullptr) {
    entry->end = size + record.size() + ending.size();
    ++entry->records;
  }
  if (status != platform::AppendStatus::kOk && error != nullptr) {
    *error = file.error();
  }
  return status;
}

uint64_t OutputLedger::CheckAll() {
  uint64_t lost = 0;
  for (auto& [path, entry] : files_) {
    uint64_t size = 0;
    // Nothing there any more: everything the run wrote to it is gone.
    if (!platform::FileSize(path, &size)) size = 0;
    lost += Reconcile(path, &entry, nullptr, &size);
  }
  return lost;
}

uint64_t OutputLedger::Reconcile(const std::string& path, Entry* entry,
                                 platform::AppendFile* file, uint64_t* size) {
  if (*size >= entry->end) return 0;
  // The run's records that still end in the file: the line feeds between
  // where they began and where the file ends now.
  uint64_t survivors = 0;
  uint64_t wholeEnd = std::min(*size, entry->base);
  if (*size > entry->base) {
    uint64_t count = 0;
    uint64_t afterLast = entry->base;
    const bool counted =
        file != nullptr
            ? file->CountLineFeeds(entry->base, *size, &count, &afterLast)
            : platform::CountLineFeeds(path, entry->base, *size, &count,
                                       &afterLast);
    if (counted) {
      survivors = std::min(count, entry->records);
      wholeEnd = afterLast;
    } else {
      // Unreadable: none of them can be vouched for, and nothing is cut.
      wholeEnd = *size;
    }
  }
  if (wholeEnd < *size) {
    std::unique_ptr<platform::AppendFile> opened;
    if (file == nullptr) {
      opened = std::make_unique<platform::AppendFile>(path);
      file = opened.get();
    }
    if (file->IsOpen() && file->CutTo(wholeEnd)) *size = wholeEnd;
  }
  const uint64_t lost = entry->records - survivors;
  entry->records = survivors;
  entry->base = std::min(entry->base, *size);
  entry->end = *size;
  return lost;
}

}  // namespace velmora
