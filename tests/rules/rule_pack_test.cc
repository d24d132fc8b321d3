/*
 * Checks what LoadRulePack accepts, what it stores and which message it gives for each fault. Most
 * tests build a document from the Pack and Entry helpers, swap in one faulty or unusual part, and
 * pass a table of such documents to ExpectFailures or ExpectLoads; the others load a pack and read
 * its fields. Messages are compared whole, and because the loader stops at the first fault,
 * documents with two faults pin the order of its checks. The last two tests call the token helpers
 * IsTldToken and SplitMatchTokens directly.
 */
#include "rules/rule_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_pack_docs.h"

namespace velmora {
namespace {

using testing::Entry;
using testing::kMode;
using testing::kOthers;
using testing::ManyEntries;
using testing::Pack;
using testing::PackWith;

struct Case {
  const char* what;
  std::string doc;
  std::string message;
};

// Loads each document into a fresh pack and wants exactly the given message, so rewording a
// message in the loader breaks its rows here.
void ExpectFailures(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The document is cut to 300 characters in the trace, since some of the packs have more than a
    // thousand entries.
    SCOPED_TRACE(std::string(c.what) + ": " + c.doc.substr(0, 300));
    RulePack pack;
    const Status loaded = LoadRulePack(c.doc, &pack);
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), c.message);
  }
}

struct Valid {
  const char* what;
  std::string doc;
};

void ExpectLoads(const std::vector<Valid>& cases) {
  for (const Valid& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.doc.substr(0, 300));
    RulePack pack;
    const Status loaded = LoadRulePack(c.doc, &pack);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
  }
}

const std::string kDe = Entry("Germany", ".de", "de.txt");
// The same as kMode but for the id of -1. Paired with a second fault it shows which of the two
// steps comes first: the mode's message appears if the modes are checked earlier, the other
// message if they are not.
const std::string kBadMode =
    R"({"id":-1,"key":"k","label":"L","order":["tld"]})";

TEST(RulePackTest, MinimalDocumentLoadsWithDefaults) {
  RulePack pack;
  const Status loaded = LoadRulePack(Pack(kOthers), &pack);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_EQ(pack.entries.size(), 1u);
  EXPECT_EQ(pack.entries[0].name, "Others");
  EXPECT_EQ(pack.entries[0].match, "");
  EXPECT_EQ(pack.entries[0].file, "others.txt");
  // kOthers says "no_mx", which is stored as false; "mx" is stored as true. The field therefore
  // tells which fallback was named, not whether the entry is the last, catch-all one.
  EXPECT_FALSE(pack.entries[0].fallback);
  ASSERT_EQ(pack.modes.size(), 1u);
  EXPECT_EQ(pack.modes[0].id, 0);
  EXPECT_EQ(pack.modes[0].key, "k");
  EXPECT_EQ(pack.modes[0].label, "L");
  EXPECT_EQ(pack.modes[0].order, std::vector<std::string>{"tld"});
  // From here on the document is silent, and the values are the loader's own defaults.
  EXPECT_EQ(pack.modes[0].null_mx, "stop");
  EXPECT_TRUE(pack.aliases.empty());
  EXPECT_EQ(pack.defaults.address_order,
            (std::vector<std::string>{"A", "AAAA"}));
  EXPECT_EQ(pack.defaults.mx_preference, "asc");
  EXPECT_EQ(pack.defaults.result_dir, "Result_%Y-%m-%d");
  EXPECT_EQ(pack.defaults.output_ext, ".txt");
  EXPECT_EQ(pack.dataset.file, "");
  EXPECT_EQ(pack.dataset.sha256, "");
}

TEST(RulePackTest, EntriesAreKeptAsWritten) {
  RulePack pack;
  const std::string doc = Pack(
      Entry("United Kingdom", ".co.uk|.uk", "UK.txt", R"("fallback":"mx")") +
      "," + Entry(" C\\u00f4te ", ".ci", "ci.txt") + "," +
      Entry("Rest", "", "rest", R"("fallback":"mx","extra":[1])"));
  const Status loaded = LoadRulePack(doc, &pack);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_EQ(pack.entries.size(), 3u);
  EXPECT_EQ(pack.entries[0].name, "United Kingdom");
  EXPECT_EQ(pack.entries[0].match, ".co.uk|.uk");
  EXPECT_EQ(pack.entries[0].file, "UK.txt");
  EXPECT_TRUE(pack.entries[0].fallback);
  EXPECT_EQ(pack.entries[1].name, " C\xC3\xB4te ");  // not trimmed
  EXPECT_FALSE(pack.entries[1].fallback);
  EXPECT_TRUE(pack.entries[2].fallback);
}

TEST(RulePackTest, RootAndEntryFailures) {
  // These faults show in the root or in a single entry as it is read, with one exception: a
  // repeated file name is also found at this stage. A member of the wrong kind counts as missing,
  // so a name of 5 gets the same message as no name. The fallback differs: if present it must be a
  // string, and null is refused even on an entry that could do without one. Of two "schema"
  // members the first decides, even when the second is right.
  ExpectFailures({
      {"array root", "[]", "root must be an object"},
      {"number root", "5", "root must be an object"},
      {"no schema", R"({"entries":[]})", "unsupported or missing schema"},
      {"schema v2", R"({"schema":"rules/v2"})",
       "unsupported or missing schema"},
      {"schema case", R"({"schema":"Rules/v1"})",
       "unsupported or missing schema"},
      {"schema number", R"({"schema":1})", "unsupported or missing schema"},
      {"schema blank", R"({"schema":"rules/v1 "})",
       "unsupported or missing schema"},
      {"first schema counts", R"({"schema":"x","schema":"rules/v1"})",
       "unsupported or missing schema"},
      {"no entries", R"({"schema":"rules/v1"})", "entries must be an array"},
      {"entries object", R"({"schema":"rules/v1","entries":{}})",
       "entries must be an array"},
      {"entries empty", R"({"schema":"rules/v1","entries":[]})",
       "entries is empty"},
      {"entry number", Pack("1"), "entry must be an object"},
      {"name number", Pack(R"({"name":5,"match":"","file":"o"})"),
       "entry.name is missing or empty"},
      {"name empty", Pack(Entry("", ".de", "de.txt")),
       "entry.name is missing or empty"},
      {"name absent", Pack(R"({"match":".de","file":"de.txt"})"),
       "entry.name is missing or empty"},
      {"match null", Pack(R"({"name":"G","match":null,"file":"de.txt"})"),
       "entry.match is missing"},
      {"match absent", Pack(R"({"name":"G","file":"de.txt"})"),
       "entry.match is missing"},
      {"file absent", Pack(R"({"name":"G","match":".de"})"),
       "entry.file is missing or empty"},
      {"file empty", Pack(Entry("G", ".de", "")),
       "entry.file is missing or empty"},
      {"file number", Pack(R"({"name":"G","match":".de","file":7})"),
       "entry.file is missing or empty"},
      {"duplicate file",
       Pack(kDe + "," + Entry("Austria", ".at", "de.txt") + "," + kOthers),
       "duplicate output file: de.txt"},
      {"fallback missing", Pack(Entry("Others", "", "o.txt")),
       "entry with empty match requires fallback"},
      {"fallback case",
       Pack(Entry("Others", "", "o.txt", R"("fallback":"MX")")),
       "unknown fallback: MX"},
      {"fallback empty", Pack(Entry("Others", "", "o.txt", R"("fallback":"")")),
       "unknown fallback: "},
      {"fallback bool",
       Pack(Entry("Others", "", "o.txt", R"("fallback":true)")),
       "entry.fallback must be a string"},
      {"fallback null", Pack(Entry("G", ".de", "o.txt", R"("fallback":null)")),
       "entry.fallback must be a string"},
  });
}

TEST(RulePackTest, WholeListFailures) {
  // Country names are compared without regard to ASCII case, and the message shows the later
  // spelling. A single trailing bar has its own message, but ".de||" still leaves an empty token
  // after the split and is refused as an invalid token, as is "|". A bad token before a trailing
  // bar is reported ahead of the bar. The file name rule refuses "..txt" although it has no
  // separator, and it covers the fallback entry's file as well.
  ExpectFailures({
      {"names differ in case",
       Pack(kDe + "," + Entry("germany", ".at", "at.txt") + "," + kOthers),
       "duplicate country name: germany"},
      {"fallback name repeats",
       Pack(Entry("OTHERS", ".de", "de.txt") + "," + kOthers),
       "duplicate country name: Others"},
      {"slash", Pack(Entry("G", ".de", "a/b.txt") + "," + kOthers),
       "invalid output file name: a/b.txt"},
      {"backslash", Pack(Entry("G", ".de", "a\\\\b.txt") + "," + kOthers),
       "invalid output file name: a\\b.txt"},
      {"colon", Pack(Entry("G", ".de", "c:x.txt") + "," + kOthers),
       "invalid output file name: c:x.txt"},
      {"dots", Pack(Entry("G", ".de", "..txt") + "," + kOthers),
       "invalid output file name: ..txt"},
      {"fallback file", Pack(Entry("Others", "", "../o", R"("fallback":"mx")")),
       "invalid output file name: ../o"},
      {"upper-case token",
       Pack(Entry("G", ".de|.DE", "de.txt") + "," + kOthers),
       "invalid TLD match token: .DE"},
      {"doubled bar", Pack(Entry("G", ".de||.at", "de.txt") + "," + kOthers),
       "invalid TLD match token: "},
      {"leading bar", Pack(Entry("G", "|.de", "de.txt") + "," + kOthers),
       "invalid TLD match token: "},
      {"bar alone", Pack(Entry("G", "|", "de.txt") + "," + kOthers),
       "invalid TLD match token: "},
      {"trailing bar", Pack(Entry("G", ".de|", "de.txt") + "," + kOthers),
       "empty TLD token in match: .de|"},
      {"two trailing bars", Pack(Entry("G", ".de||", "de.txt") + "," + kOthers),
       "invalid TLD match token: "},
      {"bad token before trailing bar",
       Pack(Entry("G", ".de|.DE|", "de.txt") + "," + kOthers),
       "invalid TLD match token: .DE"},
      {"token blank", Pack(Entry("G", ".de |.at", "de.txt") + "," + kOthers),
       "invalid TLD match token: .de "},
      {"token twice in an entry",
       Pack(Entry("G", ".de|.de", "de.txt") + "," + kOthers),
       "duplicate TLD match token: .de"},
      {"token in two entries",
       Pack(kDe + "," + Entry("A", ".at|.de", "at.txt") + "," + kOthers),
       "duplicate TLD match token: .de"},
      {"two fallbacks",
       Pack(Entry("O1", "", "o1", R"("fallback":"mx")") + "," + kOthers),
       "exactly one fallback entry (empty match) is required"},
      {"no fallback", Pack(kDe),
       "exactly one fallback entry (empty match) is required"},
      {"fallback first", Pack(kOthers + "," + kDe),
       "fallback entry must be the last entry"},
  });
}

TEST(RulePackTest, SameFileNameInAnotherCaseAndNonAsciiNamesAreDistinct) {
  // Case folding stops at two borders: file names are compared exactly, so de.txt and DE.txt may
  // stand together, and country names fold ASCII letters only, so a small and a capital o-umlaut
  // make two names. In the last row the second "entries" member, a 7, does no harm because the
  // first one counts.
  ExpectLoads({
      {"file case", Pack(kDe + "," + Entry("Deutschland", ".deu", "DE.txt") +
                         "," + kOthers)},
      {"non-ASCII letters are not folded",
       Pack(Entry("\\u00f6sterreich", ".at", "a.txt") + "," +
            Entry("\\u00d6sterreich", ".oe", "b.txt") + "," + kOthers)},
      {"fallback on a matching entry",
       Pack(Entry("G", ".de", "de.txt", R"("fallback":"mx")") + "," + kOthers)},
      {"unknown members ignored",
       Pack(Entry("G", ".de", "de.txt", R"("note":{"x":[1]})") + "," + kOthers,
            kMode, R"("comment":"free","entries":7)")},
  });
}

// Names that become file and folder names, country names or shown mode
// names may hold no control character: a NUL would cut the name where the
// system reads it, a line break or an escape sequence forge what is shown.
// Each check stands in its step's place in the fixed order, and a message
// that shows a value shows its controls as spaces.
TEST(RulePackTest, ControlCharactersInNamesAreRefusedAndNeverShown) {
  const std::string kFile = "entry.file must not contain control characters";
  const std::string kDir =
      "defaults.result_dir must not contain control characters";
  const std::string kAlias =
      "alias.from and alias.to must not contain control characters";
  // Both builders paste their arguments into the JSON text unescaped, so a test passes "\\n" to
  // put the two characters of a JSON escape there, which the reader then turns into a line feed.
  const auto defaults = [](const std::string& dir) {
    return PackWith(R"("defaults":{"result_dir":")" + dir + R"("})");
  };
  const auto alias = [](const std::string& from, const std::string& to) {
    return PackWith(R"("aliases":[{"from":")" + from + R"(","to":")" + to +
                    R"("}])");
  };
  // The message for a control character names the field and not its value. Other messages do show
  // the value, with each control replaced by a space: "a/\n" breaks the separator rule first and
  // is shown as "a/ ". The folder is a strftime pattern, so %n and %t are refused as well, being
  // the directives for a line feed and a tab, also with flags, a width or a modifier between the
  // percent sign and the letter.
  ExpectFailures({
      {"NUL in a file", Pack(Entry("G", ".de", "Others.txt\\u0000x") + "," +
                             kOthers),
       kFile},
      {"tab in a file", Pack(Entry("G", ".de", "de\\t.txt") + "," + kOthers),
       kFile},
      {"ESC in the fallback's file",
       Pack(Entry("Others", "", "\\u001b[2J.txt", R"("fallback":"mx")")),
       kFile},
      {"DEL in a file", Pack(Entry("G", ".de", "de\\u007f") + "," + kOthers),
       kFile},
      {"C1 control in a file",
       Pack(Entry("G", ".de", "de\\u009b.txt") + "," + kOthers), kFile},
      {"separator reported first, the value shown without its control",
       Pack(Entry("G", ".de", "a/\\n") + "," + kOthers),
       "invalid output file name: a/ "},
      {"an escape sequence in a value a message shows",
       Pack(Entry("G", ".de", "D\\u001b[31m.txt") + "," +
            Entry("F", ".fr", "D\\u001b[31m.txt") + "," + kOthers),
       "duplicate output file: D [31m.txt"},
      {"a line feed in a mode's label",
       Pack(kDe + "," + kOthers,
            R"({"id":0,"key":"k","label":"L\nforged","order":["tld"]})"),
       "mode.key and mode.label must not contain control characters"},
      {"an escape sequence in a mode's key",
       Pack(kDe + "," + kOthers,
            R"({"id":0,"key":"k\u001b[2J","label":"L","order":["tld"]})"),
       "mode.key and mode.label must not contain control characters"},
      {"mode before a file's control", Pack(Entry("G", ".de", "\\n") + "," +
                                                kOthers,
                                            kBadMode),
       "mode.id is missing or negative"},
      {"line feed in the folder", defaults("Result\\n%Y"), kDir},
      {"NUL in the folder", defaults("R\\u0000"), kDir},
      {"%n makes a line feed", defaults("Result_%n"), kDir},
      {"%t with flags and width", defaults("Result_%_8t"), kDir},
      {"%t with a modifier", defaults("R%Et"), kDir},
      {"folder's separators first", defaults("../\\n"),
       "invalid defaults.result_dir: ../ "},
      {"tab in alias.from", alias("Czech\\tia", "Czech Republic"), kAlias},
      {"line feed in alias.to", alias("Czechia", "Czech\\nRepublic"), kAlias},
      {"empty alias first", alias("", "\\n"),
       "alias.from and alias.to must be non-empty"},
      {"alias before the entries' checks",
       Pack(Entry("G", ".de", "\\n") + "," + kOthers, kMode,
            R"("aliases":[{"from":"a\u0000","to":"b"}])"),
       kAlias},
  });
  // In "%%n" the first two characters already make a percent sign, so the n is an ordinary letter;
  // a search for "%n" alone would refuse it wrongly. U+00A0 is the first character after the C1
  // controls and passes, whereas U+009B above is refused. The check also leaves an entry's name
  // alone, unlike the two alias fields.
  ExpectLoads({
      {"%% before n is a percent sign", defaults("Result_%%n%Y")},
      {"a country name may hold one",
       Pack(Entry("Evil\\tGermany", ".de", "de.txt") + "," + kOthers)},
      {"characters beyond the controls",
       Pack(Entry("G", ".de", "\\u00a0\\u00e9\\u200b.txt") + "," + kOthers)},
  });
}

// A document with several faults reports the one its step meets first.
TEST(RulePackTest, ChecksRunInTheirFixedOrder) {
  // The repeated name is found in the pass over the whole list, which makes this a late fault to
  // set against earlier ones.
  const std::string dupName =
      kDe + "," + Entry("GERMANY", ".at", "at.txt") + "," + kOthers;
  // Taken together the rows give the order: syntax, entries one by one, dataset, defaults, modes,
  // aliases, then the pass over the whole list. That pass takes each entry in turn, checking its
  // name, its file name and its tokens before going on to the next, and ends with the number of
  // fallback entries and the position of the one. So a missing file in the second entry is
  // reported before "a/b" in the first, since "a/b" is not judged until the later pass.
  ExpectFailures({
      {"syntax before schema", R"({"schema":"rules/v2",})", "expected string"},
      {"entry before mode",
       Pack(Entry("", ".de", "de.txt") + "," + kOthers, kBadMode),
       "entry.name is missing or empty"},
      {"entry before dataset",
       Pack(Entry("G", ".de", "") + "," + kOthers, kMode, R"("dataset":[])"),
       "entry.file is missing or empty"},
      {"earlier entry first",
       Pack(Entry("G", ".de", "") + "," + Entry("", ".at", "at.txt") + "," +
            kOthers),
       "entry.file is missing or empty"},
      {"duplicate file before duplicate name",
       Pack(kDe + "," + Entry("germany", ".at", "de.txt") + "," + kOthers),
       "duplicate output file: de.txt"},
      {"single entry before whole list",
       Pack(Entry("G", ".de", "a/b") + "," + Entry("A", ".at", "") + "," +
            kOthers),
       "entry.file is missing or empty"},
      {"dataset before defaults",
       Pack(kOthers, kMode, R"("defaults":[],"dataset":[])"),
       "dataset must be an object"},
      {"defaults before modes", Pack(kOthers, kBadMode, R"("defaults":[])"),
       "defaults must be an object"},
      {"modes before aliases", Pack(kOthers, kBadMode, R"("aliases":{})"),
       "mode.id is missing or negative"},
      {"mode before duplicate name", Pack(dupName, kBadMode),
       "mode.id is missing or negative"},
      {"alias before duplicate name", Pack(dupName, kMode, R"("aliases":[1])"),
       "alias entry must be an object"},
      {"name before file name",
       Pack(kDe + "," + Entry("germany", ".at", "a/b") + "," + kOthers),
       "duplicate country name: germany"},
      {"file name before token", Pack(Entry("G", ".DE", "a:b") + "," + kOthers),
       "invalid output file name: a:b"},
      {"earlier entry's token before later name",
       Pack(Entry("G", ".DE", "de.txt") + "," + Entry("g", ".at", "at.txt") +
            "," + kOthers),
       "invalid TLD match token: .DE"},
      {"token before fallback count",
       Pack(kOthers + "," + Entry("G", ".DE", "de.txt")),
       "invalid TLD match token: .DE"},
      {"fallback count before position",
       Pack(kOthers + "," + kDe + "," +
            Entry("O2", "", "o2", R"("fallback":"mx")")),
       "exactly one fallback entry (empty match) is required"},
  });
}

TEST(RulePackTest, EntryLimit) {
  ExpectLoads({{"1024 entries", Pack(ManyEntries(1024))}});
  // The limit is checked after modes and aliases but before names. In the second row one entry is
  // put before 1024 others, which makes 1025, and "country 1" repeats "Country 1"; the limit is
  // still what gets reported.
  ExpectFailures({
      {"1025 entries", Pack(ManyEntries(1025)), "too many rule entries"},
      {"limit before duplicate name",
       Pack(Entry("country 1", ".x", "x.txt") + "," + ManyEntries(1024)),
       "too many rule entries"},
      {"mode error in a pack of 1025", Pack(ManyEntries(1025), kBadMode),
       "mode.id is missing or negative"},
      {"alias error in a pack of 1025",
       Pack(ManyEntries(1025), kMode, R"("aliases":{})"),
       "aliases must be an array"},
  });
  // Ties the constant to the number used in the rows above: a pack of kMaxRuleEntries loads and
  // has 1024 entries.
  RulePack pack;
  ASSERT_TRUE(LoadRulePack(Pack(ManyEntries(kMaxRuleEntries)), &pack).ok());
  EXPECT_EQ(pack.entries.size(), 1024u);
}

TEST(RulePackTest, LoadResetsAPackThatWasUsedBefore) {
  RulePack pack;
  ASSERT_TRUE(LoadRulePack(PackWith(R"("defaults":{"output_ext":"csv"},)"
                                    R"("aliases":[{"from":"a","to":"b"}])"),
                           &pack)
                  .ok());
  // The second document has neither aliases nor defaults, so an alias or the "csv" still in the
  // pack could only be left from the first load.
  const Status loaded = LoadRulePack(Pack(kOthers), &pack);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(pack.entries.size(), 1u);
  EXPECT_EQ(pack.modes.size(), 1u);
  EXPECT_TRUE(pack.aliases.empty());
  EXPECT_EQ(pack.defaults.output_ext, ".txt");
}

TEST(RulePackTest, TldTokenGrammar) {
  // A token is a point followed by labels of lower-case ASCII letters, digits and hyphens, with
  // single points between them and one allowed at the end. Labels may not be empty, so "." and
  // "..de" fail, but the place of a hyphen is not checked and ".-" passes. The zero byte row gives
  // its length so that the bytes after the zero belong to the token.
  const struct {
    std::string token;
    bool ok;
  } cases[] = {
      {".de", true},          {".co.uk", true},
      {".xn--p1ai", true},    {".de.", true},
      {".1-2", true},         {".-", true},
      {".", false},           {"de", false},
      {". de", false},        {"..de", false},
      {".co..uk", false},     {".DE", false},
      {".d_e", false},        {"", false},
      {".de\xC3\xA9", false}, {std::string(".d\0e", 4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTldToken(c.token), c.ok) << "token: " << c.token;
  }
}

TEST(RulePackTest, SplittingMatch) {
  using Tokens = std::vector<std::string>;
  // One empty piece at the very end is dropped and other empty pieces are kept. ".de|" thus gives
  // one token, ".de||" gives ".de" and an empty one, and "|" gives a single empty one. An empty
  // match has no tokens at all, which is how a fallback entry looks. Blanks are not trimmed, so
  // the token check gets to see and refuse them.
  const struct {
    std::string match;
    Tokens tokens;
  } cases[] = {
      {"", Tokens{}},
      {".de", Tokens{".de"}},
      {".de|.at", Tokens{".de", ".at"}},
      {".de|", Tokens{".de"}},
      {"|", Tokens{""}},
      {"|.de", Tokens{"", ".de"}},
      {".de||.at", Tokens{".de", "", ".at"}},
      {".de||", Tokens{".de", ""}},
      {" .de | .at ", Tokens{" .de ", " .at "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitMatchTokens(c.match), c.tokens) << "match: " << c.match;
  }
}

}  // namespace
}  // namespace velmora
