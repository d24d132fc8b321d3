// The explanation a run keeps per name asked: the earliest line's
// spelling and resolution whatever order the workers finish in, and a
// count of every line; and the run's wiring of it and of the resolver's
// notices.

#include "engine/explain_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace velmora {
namespace {

std::map<std::string, Explanation> RowsByName(const ExplainTable& table) {
  std::map<std::string, Explanation> rows;
  table.ForEach([&rows](const Explanation& row) { rows[row.ascii] = row; });
  return rows;
}

ResolveNotes Notes(DecidingStep step, const std::string& detail) {
  ResolveNotes notes;
  notes.explain = true;
  notes.step = step;
  notes.detail = detail;
  return notes;
}

TEST(ExplainTableTest, OneRowPerNameTheEarliestLineTells) {
  ExplainTable table;
  // Line 7 finishes first; line 3, with the same name otherwise written
  // and resolved otherwise (DNS answered meanwhile), is the earliest.
  table.Add(7, "Shop.DE", "Shop.DE", "", Notes(DecidingStep::kNone, "x"));
  table.Add(3, "shop.de", "shop.de", "Germany",
            Notes(DecidingStep::kMx, "mx.shop.de 192.0.2.1"));
  table.Add(9, "SHOP.de", "SHOP.de", "", Notes(DecidingStep::kNone, "y"));
  table.Add(4, "b.fr", "b.fr", "France", Notes(DecidingStep::kTld, ".fr"));
  ASSERT_EQ(table.Size(), 2u);
  const std::map<std::string, Explanation> rows = RowsByName(table);
  const Explanation& shop = rows.at("shop.de");
  EXPECT_EQ(shop.domain, "shop.de");
  EXPECT_EQ(shop.lines, 3u);
  EXPECT_EQ(shop.country, "Germany");
  EXPECT_EQ(shop.step, DecidingStep::kMx);
  EXPECT_EQ(shop.detail, "mx.shop.de 192.0.2.1");
  EXPECT_EQ(rows.at("b.fr").lines, 1u);
  EXPECT_EQ(rows.at("b.fr").detail, ".fr");

  // A name first written in capitals keeps that spelling.
  table.Add(1, "SHOP.DE", "SHOP.DE", "", Notes(DecidingStep::kNone, "z"));
  EXPECT_EQ(RowsByName(table).at("shop.de").domain, "SHOP.DE");
  EXPECT_EQ(RowsByName(table).at("shop.de").lines, 4u);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
}

class ExplainingRunTest : public testing::RunFixture {};

TEST_F(ExplainingRunTest, ARunExplainsItsNamesAndShowsTheResolversNotices) {
  Build();
  resolver_->SetNotices({"The DNS server 192.0.2.53:53 answers names that "
                         "do not exist (it gave 192.0.2.77 for a random "
                         "name): ..."});
  run_->SetExplain(true);
  UseList("a@de.example\nb@nowhere.example\nno address\nc@de.example\n");
  RunToEnd(2);

  const ExplainTable* explanation = run_->explanation();
  ASSERT_NE(explanation, nullptr);
  const std::map<std::string, Explanation> rows = RowsByName(*explanation);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("de.example").lines, 2u);
  EXPECT_EQ(rows.at("de.example").country, "Germany");
  EXPECT_EQ(rows.at("de.example").detail, "in the table");
  // Others is no country: the row's country stays empty.
  EXPECT_EQ(rows.at("nowhere.example").country, "");
  EXPECT_EQ(rows.at("nowhere.example").step, DecidingStep::kNone);
  EXPECT_EQ(view_.Messages(), resolver_->RunNotices(0));

  // Not asked for: nothing kept.
  run_->SetExplain(false);
  UseList("a@de.example\n", "other.txt");
  RunToEnd(1);
  EXPECT_EQ(run_->explanation(), nullptr);
}

}  // namespace
}  // namespace velmora
