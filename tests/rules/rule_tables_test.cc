/*
 * Checks how a rule pack becomes the active rules, from text through ApplyRulePack and from disk
 * through LoadRulePackFile. A success replaces the pack, the lookup tables and the typed modes and
 * lookup order together; a failure must leave the previous rules as they were. Describe turns that
 * state into one text, so tests can compare it before and after a failed call. Other tests look at
 * case folding, at malformed bytes and at the messages and system codes of files that cannot be
 * read.
 */
#include "rules/rule_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "rule_pack_docs.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::Entry;
using testing::kMode;
using testing::kOthers;
using testing::Pack;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Map = std::map<std::string, std::string>;

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

// Everything the active rules hold, as one text, so that "unchanged" can be
// checked whole.
std::string Describe(const ActiveRules& rules) {
  // A field added to the active rules must be written here too, or the tests for failed loads will
  // not notice when it changes.
  std::ostringstream out;
  const RulePack& p = rules.pack;
  out << "dataset " << p.dataset.file << '|' << p.dataset.edition << '|'
      << p.dataset.sha256 << '|' << p.dataset.built_at << '\n';
  out << "defaults " << p.defaults.mx_preference << '|' << p.defaults.result_dir
      << '|' << p.defaults.output_ext;
  for (const auto& t : p.defaults.address_order) out << '|' << t;
  out << '\n';
  for (const auto& m : p.modes) {
    out << "mode " << m.id << '|' << m.key << '|' << m.label << '|'
        << m.null_mx;
    for (const auto& o : m.order) out << '|' << o;
    out << '\n';
  }
  for (const auto& a : p.aliases)
    out << "alias " << a.from << '|' << a.to << '\n';
  for (const auto& e : p.entries) {
    out << "entry " << e.name << '|' << e.match << '|' << e.file << '|'
        << e.fallback << '\n';
  }
  for (const auto& f : rules.tables.countryFiles) {
    out << "file " << f.first << '|' << f.second << '\n';
  }
  // These pairs are written in stored order, so a mere reordering also counts as a change.
  for (const auto& t : rules.tables.tldMatches) {
    out << "tld " << t.first << '|' << t.second << '\n';
  }
  for (const auto& a : rules.tables.aliasMap) {
    out << "aliasMap " << a.first << '|' << a.second << '\n';
  }
  for (const ModeSteps& m : rules.modes) {
    // Enumerators are written as their numeric values, which is enough for comparing two
    // descriptions.
    out << "steps " << m.id << '|' << static_cast<int>(m.nullMx);
    for (const ResolverStep step : m.order) {
      out << '|' << static_cast<int>(step);
    }
    out << '\n';
  }
  out << "lookup " << static_cast<int>(rules.lookup.mxOrder);
  for (const AddressType type : rules.lookup.addressOrder) {
    out << '|' << static_cast<int>(type);
  }
  out << '\n';
  return out.str();
}

TEST(RuleTablesTest, BuildsTheThreeTables) {
  // Table keys are lower-cased while the values keep their spelling, so "Germany" is found under
  // "germany" but reported as written. The match ".co.uk|.uk" is split at the bar into two rows in
  // that order, and the empty match of "Others" adds no row.
  const std::string doc =
      Pack(Entry("Germany", ".de", "de.txt") + "," +
               Entry("United Kingdom", ".co.uk|.uk", "uk.txt") + "," +
               Entry("Others", "", "others.txt", R"("fallback":"mx")"),
           kMode, R"("aliases":[{"from":"Czechia","to":"Czech Republic"}])");
  ActiveRules active;
  const Status applied = ApplyRulePack(doc, &active);
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ(active.tables.countryFiles, (Map{{"germany", "de.txt"},
                                             {"united kingdom", "uk.txt"},
                                             {"others", "others.txt"}}));
  EXPECT_EQ(active.tables.tldMatches, (Pairs{{".de", "Germany"},
                                             {".co.uk", "United Kingdom"},
                                             {".uk", "United Kingdom"}}));
  EXPECT_EQ(active.tables.aliasMap, (Map{{"czechia", "Czech Republic"}}));
  ASSERT_EQ(active.pack.entries.size(), 3u);
  EXPECT_TRUE(active.pack.entries[2].fallback);
  EXPECT_EQ(active.pack.modes.size(), 1u);
}

// The run reads the modes and the lookup order typed, in the pack's
// order; the pack keeps the document's names for what is shown.
TEST(RuleTablesTest, ModesAndTheLookupOrderAreTypedAtInstallation) {
  // The ids run 4, 2, 0, so sorting the modes by id would be noticed, and AAAA appears twice to
  // show that repeated address types are kept.
  const std::string doc = Pack(
      kOthers,
      R"({"id":4,"key":"a","label":"A","order":["tld","mx","domain"],)"
      R"("null_mx":"skip_domain"},)"
      R"({"id":2,"key":"b","label":"B","order":["domain"],"null_mx":"continue"},)"
      R"({"id":0,"key":"c","label":"C","order":["mx"]})",
      R"("defaults":{"address_order":["AAAA","A","AAAA"],"mx_preference":"desc"})");
  ActiveRules active;
  const Status applied = ApplyRulePack(doc, &active);
  ASSERT_TRUE(applied.ok()) << applied.message();
  ASSERT_EQ(active.modes.size(), 3u);
  EXPECT_EQ(active.modes[0].id, 4);
  EXPECT_EQ(active.modes[0].order,
            (std::vector<ResolverStep>{ResolverStep::kTld, ResolverStep::kMx,
                                       ResolverStep::kDomain}));
  EXPECT_EQ(active.modes[0].nullMx, NullMxPolicy::kSkipDomain);
  EXPECT_EQ(active.modes[1].id, 2);
  EXPECT_EQ(active.modes[1].order,
            std::vector<ResolverStep>{ResolverStep::kDomain});
  EXPECT_EQ(active.modes[1].nullMx, NullMxPolicy::kContinue);
  EXPECT_EQ(active.modes[2].id, 0);
  EXPECT_EQ(active.modes[2].nullMx, NullMxPolicy::kStop);  // absent
  EXPECT_EQ(active.lookup.addressOrder,
            (std::vector<AddressType>{AddressType::kAaaa, AddressType::kA,
                                      AddressType::kAaaa}));
  EXPECT_EQ(active.lookup.mxOrder, MxOrder::kDescending);
  EXPECT_EQ(active.pack.modes[0].order,
            (std::vector<std::string>{"tld", "mx", "domain"}));

  // Without "defaults", the pack's own; a second install replaces all.
  ASSERT_TRUE(ApplyRulePack(Pack(kOthers), &active).ok());
  ASSERT_EQ(active.modes.size(), 1u);
  EXPECT_EQ(active.modes[0].order,
            std::vector<ResolverStep>{ResolverStep::kTld});
  EXPECT_EQ(active.lookup.addressOrder,
            (std::vector<AddressType>{AddressType::kA, AddressType::kAaaa}));
  EXPECT_EQ(active.lookup.mxOrder, MxOrder::kAscending);
}

// Separates what the loader compares from what the tables hold. Names are compared by their
// original bytes, so "X\xFE" and "x\xFF" pass as two countries, yet both end up under the key "x"
// plus U+FFFD.
TEST(RuleTablesTest, KeysAndValuesCrossTheEightBitEncoding) {
  // The 8-bit encoding here is UTF-8, so well-formed text comes through as
  // it is and malformed bytes become U+FFFD, except in the alias keys, which
  // keep the pack's own bytes.
  const std::string doc =
      Pack(Entry("C\\u00f4te d'Ivoire", ".ci", "C\\u00f4te.txt") + "," +
               Entry("Bad\xFF", ".bad", "bad\xFF.txt") + "," +
               Entry("X\xFE", ".x1", "x1.txt") + "," +
               Entry("x\xFF", ".x2", "x2.txt") + "," + kOthers,
           kMode,
           R"("aliases":[{"from":"C\u00f4te D'Ivoire","to":"Ivory Coast"},)"
           "{\"from\":\"Ab\xFF\",\"to\":\"T\xFF\"}]");
  ActiveRules active;
  const Status applied = ApplyRulePack(doc, &active);
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ(active.tables.countryFiles,
            (Map{{"c\xC3\xB4te d'ivoire", "C\xC3\xB4te.txt"},
                 {"bad" + kFffd, "bad" + kFffd + ".txt"},
                 // Two names that differ in UTF-8 meet in the 8-bit
                 // encoding: the later entry's file wins.
                 {"x" + kFffd, "x2.txt"},
                 {"others", "others.txt"}}));
  // Being a list, this table keeps both rows that share a country file key above, each with its
  // own letter case.
  EXPECT_EQ(active.tables.tldMatches, (Pairs{{".ci", "C\xC3\xB4te d'Ivoire"},
                                             {".bad", "Bad" + kFffd},
                                             {".x1", "X" + kFffd},
                                             {".x2", "x" + kFffd}}));
  // The key "Ab\xFF" is lower-cased but keeps its malformed byte, while the value "T\xFF" is
  // converted to "T" plus U+FFFD.
  EXPECT_EQ(
      active.tables.aliasMap,
      (Map{{"c\xC3\xB4te d'ivoire", "Ivory Coast"}, {"ab\xFF", "T" + kFffd}}));
  // The pack itself keeps the document's bytes.
  EXPECT_EQ(active.pack.entries[1].name, "Bad\xFF");
}

TEST(RuleTablesTest, FailedApplyLeavesTheActiveRulesAlone) {
  ActiveRules active;
  // From empty: stays empty.
  EXPECT_EQ(ApplyRulePack("{}", &active).message(),
            "unsupported or missing schema");
  EXPECT_EQ(Describe(active), Describe(ActiveRules()));

  // Fills entries, aliases, defaults and dataset with values that differ from the defaults, so
  // that a partial overwrite by one of the failing documents below would be visible.
  ASSERT_TRUE(
      ApplyRulePack(
          Pack(
              Entry("Germany", ".de", "de.txt") + "," + kOthers, kMode,
              R"("aliases":[{"from":"A","to":"B"}],"defaults":{"output_ext":"csv"},)"
              R"("dataset":{"file":"f"})"),
          &active)
          .ok());
  const std::string before = Describe(active);
  // The faults lie at different depths: no JSON at all, a mode without members, a repeated
  // country, and aliases that differ just in case. Those with "Austria" start with a valid entry,
  // which would show in the description if it leaked into the active rules.
  const std::string failures[] = {
      "",
      Pack(Entry("Austria", ".at", "at.txt") + "," + kOthers, "{}"),
      Pack(
          Entry("Austria", ".at", "at.txt") + "," + Entry("Austria", ".a", "a"),
          kMode),
      Pack(kOthers, kMode,
           R"("aliases":[{"from":"x","to":"y"},{"from":"X","to":"z"}])"),
  };
  for (const std::string& doc : failures) {
    const Status applied = ApplyRulePack(doc, &active);
    EXPECT_FALSE(applied.ok()) << doc;
    EXPECT_FALSE(applied.message().empty());
    EXPECT_EQ(Describe(active), before) << doc;
  }

  // A success replaces everything.
  ASSERT_TRUE(ApplyRulePack(Pack(kOthers), &active).ok());
  // Sections missing from the new pack go back to empty or to their defaults and do not keep the
  // old values: output_ext was "csv" and is ".txt" again.
  EXPECT_TRUE(active.pack.aliases.empty());
  EXPECT_TRUE(active.tables.aliasMap.empty());
  EXPECT_TRUE(active.tables.tldMatches.empty());
  EXPECT_EQ(active.tables.countryFiles, (Map{{"others", "others.txt"}}));
  EXPECT_EQ(active.pack.defaults.output_ext, ".txt");
  EXPECT_EQ(active.pack.dataset.file, "");
}

TEST(RuleTablesTest, MessagesQuoteValuesInTheEightBitEncoding) {
  ActiveRules active;
  // The two names share the byte FF and differ just in the case of "x", so they are duplicates.
  // The message quotes the second spelling, with the malformed byte replaced so that the text is
  // well formed.
  EXPECT_EQ(ApplyRulePack(Pack(Entry("\xFFX", ".a", "a") + "," +
                               Entry("\xFFx", ".b", "b") + "," + kOthers),
                          &active)
                .message(),
            "duplicate country name: " + kFffd + "x");
  // The doubled backslashes leave JSON escapes in the document. The country name may hold a
  // non-ASCII letter, but the match token may not.
  EXPECT_EQ(
      ApplyRulePack(Pack(Entry("\\u00d6", ".\\u00f6", "o") + "," + kOthers),
                    &active)
          .message(),
      "invalid TLD match token: .\xC3\xB6");
}

// Gives each test its own temporary directory, along with a way to put exact bytes into a file
// there.
class RulePackFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps CR LF and malformed bytes as given on platforms that translate line ends.
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing::TempDir temp_;
  // Must stay declared after temp_: members are initialized in declaration order, and this one
  // reads the path from it.
  const std::string dir_ = temp_.path();
};

TEST_F(RulePackFileTest, ReadsTheFileAsStored) {
  // Puts CR LF between the entries as well as around the document, so line ends are tried both
  // inside the JSON and outside it.
  std::string crlf =
      Pack(Entry("Germany", ".de", "de.txt") + ",\r\n" + kOthers);
  crlf = "\r\n" + crlf + "\r\n";
  // A byte-order mark is not skipped and fails as an unexpected character. The open error names
  // rulepack.json whatever the path was, and a directory gives the same message as a missing file.
  const struct {
    std::string what;
    std::string path;
    bool ok;
    std::string error;
  } cases[] = {
      {"CR LF", Write("crlf.json", crlf), true, ""},
      {"byte-order mark", Write("bom.json", "\xEF\xBB\xBF" + Pack(kOthers)),
       false, "unexpected character"},
      {"empty", Write("empty.json", ""), false, "unexpected end of input"},
      {"schema error", Write("bad.json", Pack(kOthers, "")), false,
       "modes is missing or empty"},
      {"missing", dir_ + "/none.json", false, "cannot open rulepack.json"},
      {"directory", dir_, false, "cannot open rulepack.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ActiveRules active;
    const Status loaded = LoadRulePackFile(c.path, &active);
    EXPECT_EQ(loaded.ok(), c.ok);
    EXPECT_EQ(loaded.message(), c.error);
    // The one document that loads has two entries, Germany and Others. After a failure the rules,
    // which began empty, must still have none.
    EXPECT_EQ(active.pack.entries.size(), c.ok ? 2u : 0u);
  }
}

// The fixed message is what the user sees; the system's reason stays with
// it for a caller that wants to tell a missing file from a locked one.
TEST_F(RulePackFileTest, AFileThatCannotBeOpenedKeepsTheSystemsReason) {
  ActiveRules active;
  const Status loaded = LoadRulePackFile(dir_ + "/none.json", &active);
  EXPECT_EQ(loaded.message(), "cannot open rulepack.json");
  // Comparing with std::errc goes through the portable error condition, so the test does not
  // depend on a platform's own error number.
  EXPECT_EQ(loaded.code(), std::errc::no_such_file_or_directory);
  // A document's fault is the loader's own: no system reason.
  EXPECT_FALSE(LoadRulePackFile(Write("empty.json", ""), &active).code());
}

TEST_F(RulePackFileTest, FailedLoadKeepsThePreviousRules) {
  ActiveRules active;
  ASSERT_TRUE(
      LoadRulePackFile(Write("good.json", Pack(kOthers)), &active).ok());
  // Taken once and compared after both failures, one where the file cannot be opened and one where
  // its empty content cannot be parsed.
  const std::string before = Describe(active);
  EXPECT_FALSE(LoadRulePackFile(dir_ + "/missing.json", &active).ok());
  EXPECT_EQ(Describe(active), before);
  EXPECT_FALSE(LoadRulePackFile(Write("empty.json", ""), &active).ok());
  EXPECT_EQ(Describe(active), before);
}

}  // namespace
}  // namespace velmora
