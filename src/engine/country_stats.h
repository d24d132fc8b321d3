// CountryStats: one row of the per-country result table, and the texts the
// table and the status line show.

#ifndef VELMORA_ENGINE_COUNTRY_STATS_H_
#define VELMORA_ENGINE_COUNTRY_STATS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// The row that lines without a country are counted in; kept last.
constexpr char kOthersName[] = "Others";

struct CountryStats {
  // As the resolver chain returned it the first time it was counted in the
  // run (exactly: the table shows it without its control characters), or
  // "Others", also for the fallback's name in another case.
  std::string name;
  // Lines counted for this country in the run.
  uint64_t count = 0;
};

// Column 1 of a row: the count in decimal.
std::string CountText(uint64_t count);

// A row's share: count * 100 / checked in single precision.
float PercentValue(uint64_t count, uint64_t checked);

// Column 2 of a row: PercentValue with one decimal and a percent sign
// ("33.3%").
std::string PercentText(uint64_t count, uint64_t checked);

// Status part 1: "1 Thread", "2 Threads", "0 Thread".
std::string ThreadsText(int workerCount);

// Status part 2: "Loaded: 3, Cached: 2, Checked: 1".
std::string ProgressText(uint64_t loaded, size_t queued, uint64_t checked);
// The same text written into `*text`, whose memory is reused.
void WriteProgressText(uint64_t loaded, size_t queued, uint64_t checked,
                       std::string* text);

}  // namespace velmora

#endif  // VELMORA_ENGINE_COUNTRY_STATS_H_
