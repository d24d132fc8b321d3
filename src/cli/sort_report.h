// The end of a sort, told to people and to scripts: a short summary for
// stderr (what was sorted, how fast, where the files are, how far a
// stopped run got, what went wrong, where the explanation is) and the same
// as a JSON document with the final table, for --json.

#ifndef VELMORA_CLI_SORT_REPORT_H_
#define VELMORA_CLI_SORT_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dns/dns_client.h"
#include "engine/run_counters.h"

namespace velmora::cli {

// One row of the final table.
struct ReportRow {
  std::string country;
  uint64_t count = 0;
  std::string file;  // the full path of the row's output file
};

struct SortReport {
  std::string list;  // as given
  std::string resultDirectory;
  int32_t modeId = 0;
  std::string modeKey;
  std::string modeLabel;  // UTF-8, as the rule pack has it
  int threads = 0;
  int delayMs = 0;
  bool stopped = false;  // by Ctrl-C or SIGTERM
  // The report written when the run starts, standing for it until the
  // final one replaces it: a run killed meanwhile leaves this one.
  bool running = false;
  double elapsedSeconds = 0;
  RunCounters counters;         // at the end
  std::vector<ReportRow> rows;  // in the table's order
  // What the run said went wrong, in the order it said it.
  std::vector<std::string> messages;
  // Whether the run probed its DNS servers for answers to names that do
  // not exist (it asked DNS), and the servers that gave some.
  bool dnsProbed = false;
  std::vector<dns::NameRewriter> dnsRewriters;
  // --explain's file and its rows; empty when not asked for.
  std::string explainFile;
  uint64_t explainedNames = 0;
};

// The summary, one line per fact, each ended by a line feed.
std::string SummaryText(const SortReport& report);

// The JSON document (schema "sort-report/v1"; docs/cli.md describes it).
std::string ReportJson(const SortReport& report);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_SORT_REPORT_H_
