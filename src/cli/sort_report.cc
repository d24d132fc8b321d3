/*
 * Turns the result of a sort into text in two forms: a few sentences for a person and a JSON
 * document for a program. SummaryText and ReportJson both begin with TotalsOf, which derives the
 * figures the raw counters do not hold directly, so the two forms agree on them. All input comes
 * from the SortReport passed in and the result is returned as a string; nothing is printed here
 * and nothing is kept between calls.
 */
#include "cli/sort_report.h"

#include <algorithm>
#include <cstdio>

#include "base/json_writer.h"
#include "cli/figures.h"
#include "engine/country_stats.h"

namespace velmora::cli {

namespace {

constexpr char kSchema[] = "sort-report/v1";

// The figures both forms are made of.
struct Totals {
  uint64_t handled = 0;    // lines taken from the queue and dealt with
  uint64_t left = 0;       // read, but never reached (a stopped run)
  uint64_t noAddress = 0;  // handled, but holding no address
  uint64_t others = 0;     // counted under "Others"
  uint64_t countries = 0;  // rows other than "Others"
  double linesPerSecond = 0;
  double percentDone = 0;  // tenths, rounded down: 100.0 only when done
};

// Gets the line figures by subtracting counters and the country figures by walking the rows. With
// 1,000 lines loaded, 200 still queued and 790 checked, left is 200, handled is 800 and noAddress
// is 10.
Totals TotalsOf(const SortReport& report) {
  const RunCounters& counters = report.counters;
  Totals totals;
  // The cap protects the subtraction below: handled is unsigned, so a queued count above the
  // loaded one would wrap round to a huge number. With the cap it comes out as 0.
  totals.left = std::min<uint64_t>(counters.queued, counters.loaded);
  totals.handled = counters.loaded - totals.left;
  // If more lines were checked than handled, the figure is 0, again to keep an unsigned result
  // from wrapping.
  totals.noAddress =
      totals.handled > counters.checked ? totals.handled - counters.checked : 0;
  for (const ReportRow& row : report.rows) {
    if (row.country == kOthersName) {
      totals.others += row.count;
    } else {
      ++totals.countries;
    }
  }
  // The pace of this part of the run: a resumed run's earlier lines took
  // time this one did not measure.
  if (report.elapsedSeconds > 0) {
    // The checked count includes the lines of the earlier part of a resumed run, so those are
    // taken off: 1,500 checked with 500 written earlier, in 4 seconds, is 250 lines a second. This
    // relies on earlierWritten not exceeding checked. With no time measured the pace stays 0
    // instead of being divided by zero.
    totals.linesPerSecond =
        static_cast<double>(counters.checked - counters.earlierWritten) /
        report.elapsedSeconds;
  }
  totals.percentDone = PercentDone(ShareDone(counters));
  return totals;
}

}  // namespace

// Appends one sentence after another and leaves out those that do not apply to this run. The
// "Sorted" sentence and the output directory appear in every summary, even when no line was
// checked.
std::string SummaryText(const SortReport& report) {
  const RunCounters& counters = report.counters;
  const Totals totals = TotalsOf(report);
  std::string out;
  if (counters.resumed) {
    out += "Resumed an unfinished run: " +
           Counted(counters.earlierLines, "line was", "lines were") +
           " sorted or left out before.\n";
  }
  if (report.stopped) {
    // The share sorted, not the share read: the reader runs far ahead.
    char share[32];
    // One decimal matches the tenths that percentDone holds, so printing does not round an
    // unfinished list up to 100.0.
    std::snprintf(share, sizeof share, "%.1f%%", totals.percentDone);
    out += std::string("Stopped with ") + share +
           " of the list (by size) sorted";
    if (totals.left > 0) {
      out += "; " + Counted(totals.left, "line", "lines") + " read ahead " +
             (totals.left == 1 ? "was" : "were") + " not sorted";
    }
    out += ".\n";
  }
  out += "Sorted " + Counted(counters.checked, "line", "lines");
  if (counters.resumed) {
    // The same difference the pace is computed from, so this count, the time and the rate that
    // follow it describe the same part of the run.
    out += " (" + GroupDigits(counters.checked - counters.earlierWritten) +
           " of them after it was resumed)";
  }
  // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest whole number: 249.6
  // becomes 250 and 249.4 becomes 249.
  out += " in " + Duration(report.elapsedSeconds) + " (" +
         GroupDigits(static_cast<uint64_t>(totals.linesPerSecond + 0.5)) +
         " lines/s)";
  if (counters.checked > 0) {
    // What was not counted under "Others" went to a country: 790 checked with 90 in "Others"
    // leaves 700.
    const uint64_t inCountries = counters.checked - totals.others;
    std::string parts;
    if (totals.countries > 0) {
      parts = GroupDigits(inCountries) + " into " +
              Counted(totals.countries, "country", "countries");
    }
    if (totals.others > 0) {
      // The comma belongs only between two halves; when every line went to "Others" there is no
      // country half before it.
      if (!parts.empty()) parts += ", ";
      parts += GroupDigits(totals.others) + " to " + kOthersName;
    }
    out += ": " + parts;
  }
  out += ".\n";
  if (totals.noAddress > 0) {
    out += Counted(totals.noAddress, "line", "lines") + " without an address " +
           (totals.noAddress == 1 ? "was" : "were") + " left out.\n";
  }
  out += "Output files: " + report.resultDirectory + "\n";
  if (!report.explainFile.empty()) {
    out += "Explained " + Counted(report.explainedNames, "name", "names") +
           " in " + report.explainFile + ".\n";
    if (counters.resumed) {
      out += "The explanation covers the lines sorted after the run was "
             "resumed, not those sorted before.\n";
    }
  }
  // The run's own messages in its order: what it could not read or decide
  // (domains DNS never answered), then what it could not keep.
  for (const std::string& message : report.messages) out += message + "\n";
  return out;
}

// Writes one object whose keys appear in the order of the calls below. Each Begin call needs its
// End before a key of the outer level can follow, so a new field has to go inside the pair it
// belongs to. Unlike the summary, no key is left out when it does not apply, so a script finds the
// same keys in each report.
std::string ReportJson(const SortReport& report) {
  const RunCounters& counters = report.counters;
  const Totals totals = TotalsOf(report);
  JsonWriter json;
  json.BeginObject()
      .Key("schema")
      .String(kSchema)
      .Key("list")
      .String(report.list)
      .Key("result_directory")
      .String(report.resultDirectory)
      .Key("mode")
      .BeginObject()
      .Key("id")
      .Int(report.modeId)
      .Key("key")
      .String(report.modeKey)
      .Key("label")
      .String(report.modeLabel)
      .EndObject()
      .Key("threads")
      .Int(report.threads)
      .Key("delay_ms")
      .Int(report.delayMs)
      .Key("stopped")
      .Bool(report.stopped)
      .Key("running")
      .Bool(report.running)
      .Key("resumed")
      .Bool(counters.resumed)
      .Key("disk_full")
      .Bool(counters.diskFull)
      .Key("journal_failed")
      .Bool(counters.journalFailed)
      .Key("journal_failure")
      .String(counters.journalFailure);

  json.Key("dns_rewrites_nxdomain");
  // Null means that the servers were not probed, an empty array that they were and none gave such
  // answers. A script can tell the two apart only if they stay different.
  if (report.dnsProbed) {
    json.BeginArray();
    for (const dns::NameRewriter& rewriter : report.dnsRewriters) {
      json.BeginObject().Key("server").String(rewriter.server);
      json.Key("addresses").BeginArray();
      for (const std::string& address : rewriter.addresses) {
        json.String(address);
      }
      json.EndArray().EndObject();
    }
    json.EndArray();
  } else {
    json.Null();
  }

  // Two keys, lines_left and lines_read_unsorted, carry the same value. The written count is the
  // checked count less the unwritten records: 790 checked with 5 unwritten gives 785.
  json.Key("totals")
      .BeginObject()
      .Key("lines_read")
      .UInt(counters.loaded)
      .Key("lines_sorted")
      .UInt(counters.checked)
      .Key("lines_written")
      .UInt(counters.checked - counters.unwritten)
      .Key("lines_sorted_before")
      .UInt(counters.earlierWritten)
      .Key("lines_without_address")
      .UInt(totals.noAddress)
      .Key("lines_left")
      .UInt(totals.left)
      .Key("lines_read_unsorted")
      .UInt(totals.left)
      .Key("countries")
      .UInt(totals.countries)
      .Key("others")
      .UInt(totals.others)
      .Key("list_bytes")
      .UInt(counters.listBytes)
      .Key("list_bytes_read")
      .UInt(counters.bytesRead)
      .Key("list_bytes_sorted")
      .UInt(BytesDone(counters))
      .Key("percent_done")
      .Fixed(totals.percentDone, 1)
      .Key("elapsed_seconds")
      .Fixed(report.elapsedSeconds, 3)
      .Key("lines_per_second")
      .Fixed(totals.linesPerSecond, 1)
      .Key("read_failed")
      .Bool(counters.readFailed)
      .Key("unwritten_records")
      .UInt(counters.unwritten)
      .Key("lost_records")
      .UInt(counters.lost)
      .Key("dns_unanswered_lines")
      .UInt(counters.unansweredLines)
      .Key("dns_unanswered_domains")
      .UInt(counters.unansweredDomains)
      .Key("dns_unanswered_domains_more")
      .Bool(counters.unansweredDomainsAtLeast)
      .Key("lines_too_long")
      .UInt(counters.tooLong)
      .Key("lines_with_nul")
      .UInt(counters.nulLines)
      .Key("lines_with_unconvertible_domain")
      .UInt(counters.unconvertedLines)
      .Key("list_changed")
      .Bool(counters.listChanged)
      .Key("last_line_left_out")
      .Bool(counters.lastLineLeftOut)
      .EndObject();

  json.Key("table").BeginArray();
  for (const ReportRow& row : report.rows) {
    // The percentage is taken against all checked lines, including those sorted before a resume,
    // because the whole is counters.checked and not this part's share of it.
    json.BeginObject()
        .Key("country")
        .String(row.country)
        .Key("count")
        .UInt(row.count)
        .Key("percent")
        .Fixed(PercentValue(row.count, counters.checked), 1)
        .Key("file")
        .String(row.file)
        .EndObject();
  }
  json.EndArray();

  json.Key("messages").BeginArray();
  // The same messages in the same order as in the summary, one string each and without the added
  // line feed.
  for (const std::string& message : report.messages) json.String(message);
  json.EndArray();
  // Closes the object opened first; the text is taken only after this, once the document is
  // complete.
  json.EndObject();
  return json.Text();
}

}  // namespace velmora::cli
