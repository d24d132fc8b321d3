// libFuzzer target: arbitrary bytes as a run's journal files (its state,
// its log and its failed lines), as a later run reads them. Whatever they
// hold, decoding either refuses them as damaged or gives back a state that
// is written out again the same, whose file names are plain names of the
// result directory, and whose lines, intents and failed lines all lie
// within what its list can hold: damage never makes it hold more. The
// intents' lines are then settled as the repair settles them, whose memory
// the log's own length bounds.
//
// The input: two 16-bit lengths (little-endian), then the state's bytes,
// the log's and, for the rest, the failed lines'.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/journal_format.h"
#include "output/output_files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t stateSize = data[0] | (data[1] << 8);
  const size_t logSize = data[2] | (data[3] << 8);
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string_view state = rest.substr(0, stateSize);
  rest.remove_prefix(state.size());
  const std::string_view log = rest.substr(0, logSize);
  rest.remove_prefix(log.size());

  velmora::DecodedJournal journal;
  const velmora::Status status =
      velmora::DecodeJournal(state, log, rest, &journal);
  if (!status.ok()) {
    Check(velmora::IsDamagedJournal(status));
    return 0;
  }
  // The state alone reads as the state the whole journal begins from.
  velmora::JournalState alone;
  Check(velmora::DecodeJournalState(state, &alone).ok());
  Check(alone.list == journal.state.list);
  const velmora::JournalState& decoded = journal.state;
  const uint64_t bound = velmora::LineBound(decoded);
  Check(decoded.done.End() <= bound);
  for (const uint64_t line : journal.failed) Check(line < bound);
  for (const velmora::JournalFile& file : decoded.files) {
    Check(velmora::IsPlainFileName(file.name));
  }
  velmora::DoneLines settled = decoded.done;
  for (const auto& [file, chain] : journal.intents) {
    Check(file < decoded.files.size());
    for (const velmora::JournalIntent& intent : chain) {
      Check(intent.line < bound);
      Check(intent.target < decoded.targets.size());
      Check(intent.length <= velmora::kMaxRecordBytes);
      settled.Mark(intent.line);
    }
  }
  // The state with its log taken in is a state, written and read back the
  // same.
  const std::string again = velmora::EncodeJournalState(decoded);
  velmora::DecodedJournal back;
  Check(velmora::DecodeJournal(again, "", rest, &back).ok());
  Check(velmora::EncodeJournalState(back.state) == again);
  return 0;
}
