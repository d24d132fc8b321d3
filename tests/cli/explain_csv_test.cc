// The explanation's CSV: the fixed header, and fields quoted exactly when
// a CSV reader needs them to be.

#include "cli/explain_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::cli {
namespace {

TEST(ExplainCsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(ExplainCsvHeader(), "domain,ascii,lines,country,step,detail\r\n");
  struct Case {
    Explanation row;
    std::string record;
  } const cases[] = {
      {{"Shop.DE", "shop.de", 3, "Germany", DecidingStep::kMx,
        "mx1.shop.de 192.0.2.10"},
       "Shop.DE,shop.de,3,Germany,mx,mx1.shop.de 192.0.2.10\r\n"},
      {{"b\xc3\xbc" "cher.de", "b\xc3\xbc" "cher.de", 1, "", DecidingStep::kNone,
        "mx: no MX; domain: no such domain; tld: no token matches"},
       "b\xc3\xbc" "cher.de,b\xc3\xbc" "cher.de,1,,,"
       "mx: no MX; domain: no such domain; tld: no token matches\r\n"},
      // What the address field of a line may hold: commas, quotes, a CR.
      {{"x.de\",\"y", "x.de\",\"y", 1, "Korea, Republic of",
        DecidingStep::kTld, ".de (alias: \"Korea\")"},
       "\"x.de\"\",\"\"y\",\"x.de\"\",\"\"y\",1,\"Korea, Republic of\",tld,"
       "\".de (alias: \"\"Korea\"\")\"\r\n"},
      {{"a\rb", "a\rb", 2, "France", DecidingStep::kDomain, "198.51.100.7"},
       "\"a\rb\",\"a\rb\",2,France,domain,198.51.100.7\r\n"},
  };
  for (const Case& c : cases) {
    std::string csv;
    AppendExplainCsvRow(c.row, &csv);
    EXPECT_EQ(csv, c.record);
  }
}

}  // namespace
}  // namespace velmora::cli
