/*
 * Builds CSV text in memory, row by row, from an ExplainTable. The header and AppendExplainCsvRow
 * each spell out the six columns, so a change to one must be made in the other.
 */
#include "cli/explain_csv.h"

#include <string>

namespace velmora::cli {

namespace {

constexpr char kRecordEnd[] = "\r\n";

void AppendField(const std::string& text, std::string* csv) {
  // Text without a special character goes out bare; a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    *csv += text;
    return;
  }
  *csv += '"';
  for (const char c : text) {
    if (c == '"') *csv += '"';
    *csv += c;
  }
  *csv += '"';
}

}  // namespace

std::string ExplainCsvHeader() {
  return std::string("domain,ascii,lines,country,step,detail") + kRecordEnd;
}

// The line count and the step name are appended without the quoting check, so a step name must
// hold no comma, quote or line break.
void AppendExplainCsvRow(const Explanation& row, std::string* csv) {
  AppendField(row.domain, csv);
  *csv += ',';
  AppendField(row.ascii, csv);
  *csv += ',';
  *csv += std::to_string(row.lines);
  *csv += ',';
  AppendField(row.country, csv);
  *csv += ',';
  *csv += DecidingStepName(row.step);
  *csv += ',';
  AppendField(row.detail, csv);
  *csv += kRecordEnd;
}

std::string ExplainCsv(const ExplainTable& table) {
  std::string csv = ExplainCsvHeader();
  table.ForEach(
      [&csv](const Explanation& row) { AppendExplainCsvRow(row, &csv); });
  return csv;
}

}  // namespace velmora::cli
