/*
 * Checks the two forms in which a sort run is reported: the plain text of SummaryText and the JSON
 * of ReportJson. Both are rendered from a SortReport filled by hand, so no list is read and no
 * sort is run. Report() supplies one consistent set of figures, and tests change single fields of
 * it before rendering. Summaries are compared character by character, in whole or in the part that
 * matters. The JSON is parsed back with ParseJson and looked up by key, so its spacing and member
 * order are not pinned.
 */
#include "cli/sort_report.h"

#include <gtest/gtest.h>

#include <string>

#include "rules/json.h"

namespace velmora::cli {
namespace {

// A run over a list of 1,000 lines of 10 bytes: `handled` taken from the
// queue, of which the first few held no address, the rest counted in two
// countries and Others.
SortReport Report(uint32_t handled, bool stopped) {
  SortReport report;
  report.list = "/data/list.txt";
  report.resultDirectory = "/app/Result_2026-12-17/";
  report.modeId = 3;
  report.modeKey = "tld";
  report.modeLabel = "TLD only (no DNS)";
  report.threads = 4;
  report.delayMs = 0;
  report.stopped = stopped;
  report.elapsedSeconds = 2.5;
  RunCounters& counters = report.counters;
  counters.listBytes = 10000;
  // Reading runs ahead of sorting: a stopped run has read 5,000 bytes but taken only `handled` *
  // 10 of them. The two differ so that a percentage worked out from the wrong counter shows up.
  counters.bytesRead = stopped ? 5000 : 10000;
  counters.bytesTaken = uint64_t{handled} * 10;
  counters.loaded = stopped ? 500 : 1000;
  // Keeps loaded = queued + checked + lines without an address. For Report(300, true) that is 500
  // = 200 + 290 + 10. `handled` must not exceed `loaded`, or this unsigned subtraction wraps.
  counters.queued = counters.loaded - handled;
  // The fixed 10 are the lines without an address. With the 40 for Others below, `handled` has to
  // be at least 50, or the country counts wrap.
  counters.checked = handled - 10;
  const uint32_t others = 40;
  const uint32_t germany = (counters.checked - others) / 2;
  // Others stays last: the JSON test picks rows by index. The rows add up to `checked`: 475 + 475
  // + 40 = 990 for a full run, 125 + 125 + 40 = 290 for one stopped at 300.
  report.rows = {
      {"Germany", germany, "/app/Result_2026-12-17/Germany.txt"},
      {"France", counters.checked - others - germany,
       "/app/Result_2026-12-17/France.txt"},
      {"Others", others, "/app/Result_2026-12-17/Others.txt"},
  };
  return report;
}

// The rate counts sorted lines only: 990 / 2.5 s = 396. The 10 left out are 1,000 loaded less 0
// queued less 990 checked.
TEST(SortReportTest, SummaryOfARunThatEndedByItself) {
  EXPECT_EQ(SummaryText(Report(1000, false)),
            "Sorted 990 lines in 2.5 s (396 lines/s): 950 into 2 countries, "
            "40 to Others.\n"
            "10 lines without an address were left out.\n"
            "Output files: /app/Result_2026-12-17/\n");
}

// The 30.0% is bytes taken over list size, 3,000 of 10,000; bytes read would give 50%. The 200
// lines read ahead are those still queued, and the rate is 290 / 2.5 s = 116.
TEST(SortReportTest, SummaryOfAStoppedRunSaysHowFarItGot) {
  EXPECT_EQ(SummaryText(Report(300, true)),
            "Stopped with 30.0% of the list (by size) sorted; 200 lines read "
            "ahead were not sorted.\n"
            "Sorted 290 lines in 2.5 s (116 lines/s): 250 into 2 countries, "
            "40 to Others.\n"
            "10 lines without an address were left out.\n"
            "Output files: /app/Result_2026-12-17/\n");
}

TEST(SortReportTest, MessagesComeAfterTheTotals) {
  SortReport report = Report(1000, false);
  report.messages = {"Reading the mail list failed; ...",
                     "3 records could not be written to the result "
                     "directory!\nResult directory: /app/\nFirst error: x"};
  const std::string summary = SummaryText(report);
  const std::string tail =
      "Output files: /app/Result_2026-12-17/\n"
      "Reading the mail list failed; ...\n"
      "3 records could not be written to the result directory!\n"
      "Result directory: /app/\nFirst error: x\n";
  // Without this the subtraction below would wrap on a short summary and substr would throw.
  // Comparing the very end also shows that nothing follows the last message.
  ASSERT_GE(summary.size(), tail.size());
  EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);
}

// The explanation is named after the output files; a resumed run's covers
// only what this part sorted, and says so.
TEST(SortReportTest, TheExplanationIsNamedAndAResumedOneSaysWhatItCovers) {
  SortReport report = Report(1000, false);
  report.explainFile = "/data/why.csv";
  report.explainedNames = 1234;
  const std::string named =
      "Output files: /app/Result_2026-12-17/\n"
      "Explained 1,234 names in /data/why.csv.\n";
  EXPECT_NE(SummaryText(report).find(named), std::string::npos);
  EXPECT_EQ(SummaryText(report).find("resumed"), std::string::npos);
  // Only this flag changes between the two renderings, so the extra sentence can come from nothing
  // else. It is searched for joined to `named`, which pins it directly after that line.
  report.counters.resumed = true;
  EXPECT_NE(SummaryText(report).find(
                named +
                "The explanation covers the lines sorted after the run was "
                "resumed, not those sorted before.\n"),
            std::string::npos)
      << SummaryText(report);
}

// No time and no lines must give a rate of 0, not a division by zero, and without rows the
// breakdown after the colon is dropped. With Others as the only row, the "into N countries" part
// is dropped too.
TEST(SortReportTest, SummaryOfNothingSorted) {
  SortReport report;
  report.resultDirectory = "/app/R/";
  report.counters.listBytes = 0;
  EXPECT_EQ(SummaryText(report),
            "Sorted 0 lines in 0.00 s (0 lines/s).\nOutput files: /app/R/\n");
  report.counters.loaded = 1;
  report.counters.checked = 1;
  report.elapsedSeconds = 1;
  report.rows = {{"Others", 1, "/app/R/Others.txt"}};
  EXPECT_EQ(SummaryText(report),
            "Sorted 1 line in 1.0 s (1 lines/s): 1 to Others.\n"
            "Output files: /app/R/\n");
}

// A list of more than 2^32 lines: every figure whole, none wrapped.
TEST(SortReportTest, CountsPastThirtyTwoBitsAreShownWhole) {
  SortReport report;
  report.resultDirectory = "/app/R/";
  report.elapsedSeconds = 1000;
  report.counters.listBytes = 100;
  report.counters.bytesRead = 100;
  // Cut to 32 bits, 6,000,000,000 would show as 1,705,032,704. The rate is past a million as well,
  // 6,000,000,000 / 1,000 s, so its digit grouping is covered too.
  report.counters.loaded = 6000000000u;
  report.counters.checked = 6000000000u;
  report.rows = {{"Germany", 5000000000u, "/app/R/Germany.txt"},
                 {"Others", 1000000000u, "/app/R/Others.txt"}};
  EXPECT_EQ(SummaryText(report),
            "Sorted 6,000,000,000 lines in 16 min 40 s (6,000,000 lines/s): "
            "5,000,000,000 into 1 country, 1,000,000,000 to Others.\n"
            "Output files: /app/R/\n");
  JsonValue json;
  const Status parsed = ParseJson(ReportJson(report), &json);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const JsonValue* table = FindMember(json, "table");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->elements.size(), 2u);
  // Comparing doubles for equality is sound here: whole numbers up to 2^53 are held exactly.
  EXPECT_EQ(FindMember(table->elements[0], "count")->numberValue, 5e9);
  EXPECT_EQ(FindMember(*FindMember(json, "totals"), "lines_sorted")
                ->numberValue,
            6e9);
}

// Looks up a member that has to be there. A missing key is recorded as a failure and an empty
// value is returned, so the remaining checks still run. ASSERT_NE cannot be used, as it needs a
// function returning void; the empty value is static because a reference to it is returned.
const JsonValue& Member(const JsonValue& object, const std::string& key) {
  static const JsonValue kMissing;
  const JsonValue* value = FindMember(object, key);
  EXPECT_NE(value, nullptr) << key;
  return value != nullptr ? *value : kMissing;
}

TEST(SortReportTest, JsonHoldsTheTableAndTheTotals) {
  SortReport report = Report(300, true);
  // 8-bit names: a Latin-1 byte in the list's name, UTF-8 in a country's.
  report.list = "/data/liste-\xe9t\xe9.txt";
  report.rows[1].country = "C\xc3\xb4te d'Ivoire";
  report.messages = {"a\nb"};
  report.counters.unansweredLines = 12;
  report.counters.unansweredDomains = 3;
  report.counters.unansweredDomainsAtLeast = true;
  report.counters.tooLong = 2;
  report.counters.nulLines = 1;
  report.counters.unconvertedLines = 4;
  report.counters.listChanged = true;
  report.counters.journalFailed = true;
  report.counters.journalFailure = "cannot rename: Permission denied";
  JsonValue json;
  const Status parsed = ParseJson(ReportJson(report), &json);
  ASSERT_TRUE(parsed.ok()) << parsed.message();

  EXPECT_EQ(Member(json, "schema").stringValue, "sort-report/v1");
  // The lone byte E9 is not valid UTF-8, so it is taken as Latin-1 and becomes C3 A9. The
  // country's name below is UTF-8 already and must come through unchanged, not encoded a second
  // time.
  EXPECT_EQ(Member(json, "list").stringValue,
            "/data/liste-\xc3\xa9t\xc3\xa9.txt");
  EXPECT_EQ(Member(json, "result_directory").stringValue,
            "/app/Result_2026-12-17/");
  EXPECT_EQ(Member(Member(json, "mode"), "key").stringValue, "tld");
  EXPECT_EQ(Member(Member(json, "mode"), "id").numberValue, 3);
  EXPECT_EQ(Member(json, "threads").numberValue, 4);
  EXPECT_TRUE(Member(json, "stopped").boolValue);
  // Stays false though the run stopped and its journal failed: each of the three flags is reported
  // by itself.
  EXPECT_FALSE(Member(json, "disk_full").boolValue);
  EXPECT_TRUE(Member(json, "journal_failed").boolValue);
  EXPECT_EQ(Member(json, "journal_failure").stringValue,
            "cannot rename: Permission denied");

  const JsonValue& totals = Member(json, "totals");
  // The line figures fit together: 500 read = 290 sorted + 10 without an address + 200 left.
  // "countries" is 2 because the Others row is not counted as one.
  const struct {
    const char* key;
    double value;
  } numbers[] = {
      {"lines_read", 500},
      {"lines_sorted", 290},
      {"lines_without_address", 10},
      {"lines_left", 200},
      {"lines_read_unsorted", 200},
      {"list_bytes_sorted", 3000},
      {"countries", 2},
      {"others", 40},
      {"list_bytes", 10000},
      {"list_bytes_read", 5000},
      {"lines_too_long", 2},
      {"lines_with_nul", 1},
      {"lines_with_unconvertible_domain", 4},
      {"percent_done", 30.0},
      {"elapsed_seconds", 2.5},
      {"lines_per_second", 116.0},
      {"unwritten_records", 0},
      {"lost_records", 0},
      {"dns_unanswered_lines", 12},
      {"dns_unanswered_domains", 3},
  };
  for (const auto& number : numbers) {
    EXPECT_EQ(Member(totals, number.key).numberValue, number.value)
        << number.key;
  }
  EXPECT_EQ(Member(totals, "read_failed").kind, JsonKind::Bool);
  EXPECT_TRUE(Member(totals, "dns_unanswered_domains_more").boolValue);
  EXPECT_TRUE(Member(totals, "list_changed").boolValue);
  EXPECT_EQ(Member(totals, "last_line_left_out").kind, JsonKind::Bool);
  EXPECT_FALSE(Member(totals, "last_line_left_out").boolValue);

  const JsonValue& table = Member(json, "table");
  ASSERT_EQ(table.elements.size(), 3u);
  EXPECT_EQ(Member(table.elements[1], "country").stringValue,
            "C\xc3\xb4te d'Ivoire");
  EXPECT_EQ(Member(table.elements[0], "count").numberValue, 125);
  // As the table shows it: 125 of 290.
  EXPECT_EQ(Member(table.elements[0], "percent").numberValue, 43.1);
  EXPECT_EQ(Member(table.elements[2], "file").stringValue,
            "/app/Result_2026-12-17/Others.txt");
  // The line break inside the message must survive as an escape: it neither breaks the JSON nor
  // splits the message into two elements.
  ASSERT_EQ(Member(json, "messages").elements.size(), 1u);
  EXPECT_EQ(Member(json, "messages").elements[0].stringValue, "a\nb");
  // A run that asked no DNS probed no server.
  EXPECT_EQ(Member(json, "dns_rewrites_nxdomain").kind, JsonKind::Null);
}

// The member has three states: null when no probe was made, an empty array when the probe found no
// such server, and otherwise one object per server.
TEST(SortReportTest, JsonNamesTheServersThatAnswerNamesThatDoNotExist) {
  SortReport report = Report(1000, false);
  report.dnsProbed = true;
  JsonValue json;
  ASSERT_TRUE(ParseJson(ReportJson(report), &json).ok());
  EXPECT_EQ(Member(json, "dns_rewrites_nxdomain").kind, JsonKind::Array);
  EXPECT_TRUE(Member(json, "dns_rewrites_nxdomain").elements.empty());

  report.dnsRewriters = {{"192.0.2.53:53", {"192.0.2.77", "2001:db8::77"}}};
  // Starts the second parse from an empty value, so nothing of the first report can satisfy the
  // checks below.
  json = JsonValue();
  ASSERT_TRUE(ParseJson(ReportJson(report), &json).ok());
  const JsonValue& servers = Member(json, "dns_rewrites_nxdomain");
  ASSERT_EQ(servers.elements.size(), 1u);
  EXPECT_EQ(Member(servers.elements[0], "server").stringValue,
            "192.0.2.53:53");
  const JsonValue& addresses = Member(servers.elements[0], "addresses");
  ASSERT_EQ(addresses.elements.size(), 2u);
  EXPECT_EQ(addresses.elements[1].stringValue, "2001:db8::77");
}

}  // namespace
}  // namespace velmora::cli
