// What a run's journal says it sorted, so that a later run can tell
// whether it is the same work: the mail list (which file it is, where it
// was, its size and time, a checksum of its first and last 64 KB, all read
// from one opened file) and the rule pack (a checksum of everything it
// holds).

#ifndef VELMORA_OUTPUT_RUN_IDENTITY_H_
#define VELMORA_OUTPUT_RUN_IDENTITY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/status.h"
#include "platform/file_system.h"
#include "rules/rule_pack.h"

namespace velmora {

// How much of each end of a list its checksum covers.
constexpr size_t kListEndBytes = 64 * 1024;

struct ListIdentity {
  std::string path;  // absolute: for messages, and for journals without an id
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  uint64_t checksum = 0;
  // Which file it is (platform::FileId): none in the journals of versions
  // that did not keep it.
  std::optional<platform::FileId> id;

  // The same file: the same id when both know one (whatever the path's
  // spelling, case or links), else the same path.
  bool SameFile(const ListIdentity& other) const {
    if (id && other.id) return *id == *other.id;
    return path == other.path;
  }
  // The same file, unchanged.
  bool operator==(const ListIdentity& other) const {
    return SameFile(other) && size == other.size &&
           modifiedNs == other.modifiedNs && checksum == other.checksum;
  }
  bool operator!=(const ListIdentity& other) const { return !(*this == other); }
};

// The identity of the list `reader` has open, which was opened at `path`:
// its id, size, time and ends are all the open file's, so a list renamed or
// replaced meanwhile cannot lend another file's parts to it.
Status IdentifyOpenList(platform::LineReader* reader, const std::string& path,
                        ListIdentity* identity);

// The identity of the list at `path` as it is now, through one opened file.
Status IdentifyList(platform::FileSystem* fs, const std::string& path,
                    ListIdentity* identity);

// A checksum of every part of `pack`: two packs that sort alike and are
// written alike have the same one.
uint64_t RulesFingerprint(const RulePack& pack);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_IDENTITY_H_
