// What a run's journal says it sorted, so that a later run can tell
// whether it is the same work: the mail list (where it is, its size and
// time, a checksum of its first and last 64 KB) and the rule pack (a
// checksum of everything it holds).

#ifndef VELMORA_OUTPUT_RUN_IDENTITY_H_
#define VELMORA_OUTPUT_RUN_IDENTITY_H_

#include <cstdint>
#include <string>

#include "base/status.h"
#include "platform/file_system.h"
#include "rules/rule_pack.h"

namespace velmora {

// How much of each end of a list its checksum covers.
constexpr size_t kListEndBytes = 64 * 1024;

struct ListIdentity {
  std::string path;  // absolute
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  uint64_t checksum = 0;

  bool operator==(const ListIdentity& other) const {
    return path == other.path && size == other.size &&
           modifiedNs == other.modifiedNs && checksum == other.checksum;
  }
  bool operator!=(const ListIdentity& other) const { return !(*this == other); }
};

// The identity of the list at `path` as it is now.
Status IdentifyList(platform::FileSystem* fs, const std::string& path,
                    ListIdentity* identity);

// A checksum of every part of `pack`: two packs that sort alike and are
// written alike have the same one.
uint64_t RulesFingerprint(const RulePack& pack);

}  // namespace velmora

#endif  // VELMORA_OUTPUT_RUN_IDENTITY_H_
