// A journal as a run killed while writing its first record leaves it,
// written straight to the disk, for tests that tamper with what it says
// (its checksums made anew, as a hostile hand would make them).

#ifndef VELMORA_TESTS_OUTPUT_JOURNAL_FIXTURE_H_
#define VELMORA_TESTS_OUTPUT_JOURNAL_FIXTURE_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "base/checksum.h"
#include "output/journal_codec.h"
#include "output/journal_format.h"
#include "output/test_support.h"
#include "platform/file_system.h"

namespace velmora::testing {

// In the journal folder `journalDir` (without its separator): the lock,
// the state `state` as run-1.run, saying that a log follows it, as a run
// under way says (its generation's log is run-1.log) and that log, holding
// one intent: line `line`'s record of `record.size()` bytes, `record`'s
// CRC, at offset 0 of the state's first country's file.
inline void WriteKilledJournal(const std::string& journalDir,
                               JournalState state, uint64_t line,
                               std::string_view record) {
  std::filesystem::create_directories(journalDir);
  const std::string folder = journalDir + platform::kPathSeparator;
  WriteFile(folder + "lock", "");
  state.logFollows = LogFollows::kYes;
  WriteFile(folder + "run-1.run", EncodeJournalState(state));
  JournalIntent intent;
  intent.line = line;
  intent.length = static_cast<uint32_t>(record.size());
  intent.crc = Crc32(record);
  char payload[kIntentBytes];
  EncodeIntent(intent, payload);
  journal::Writer entry;
  entry.U32(kIntentBytes)
      .U32(Crc32(std::string_view(payload, sizeof payload),
                 GenerationCrc(state.generation)));
  entry.Bytes(std::string_view(payload, sizeof payload));
  WriteFile(folder + "run-1.log", LogHeader(state.generation) + entry.Take());
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_OUTPUT_JOURNAL_FIXTURE_H_
