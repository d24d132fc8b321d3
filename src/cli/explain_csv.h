// The explanation of a sort (--explain FILE) and of resolve --explain as
// CSV (RFC 4180): the header "domain,ascii,lines,country,step,detail",
// then one row per name asked; records end in CR LF, and a field that
// holds a comma, a double quote or a line break is quoted, its quotes
// doubled. Texts are written as they are (UTF-8 where the domain is).

#ifndef VELMORA_CLI_EXPLAIN_CSV_H_
#define VELMORA_CLI_EXPLAIN_CSV_H_

#include <string>

#include "engine/explain_table.h"

namespace velmora::cli {

// The header record, with its CR LF.
std::string ExplainCsvHeader();

// Appends the record of `row` to `*csv`.
void AppendExplainCsvRow(const Explanation& row, std::string* csv);

// The header and a record for every row of `table`.
std::string ExplainCsv(const ExplainTable& table);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_EXPLAIN_CSV_H_
