/*
 * Checks how loading a rule pack reads or refuses the dataset, defaults, modes and aliases
 * sections of a JSON document. A test builds a document in which one section carries the value
 * under test and hands it to LoadRulePack. Bad documents go through ExpectFailures, which compares
 * the whole message, and good ones through MustLoad, whose returned pack is then read field by
 * field. Because the text is matched exactly, a change in wording or in the order of checks shows
 * up as a failure here. IsHex64 and ReadStringArray are also called directly.
 */
#include "rules/rule_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_pack_docs.h"

namespace velmora {
namespace {

using testing::kMode;
using testing::kOthers;
using testing::Pack;
using testing::PackWith;
using Strings = std::vector<std::string>;

// Pairs a document with the complete message its load must give, not just a part of it.
struct Case {
  std::string doc;
  std::string message;
};

// Gives each document a new pack, so nothing carries over from one case to the next. The
// expectations are non-fatal, so one wrong case does not hide those after it, and the trace puts
// the document into the failure output.
void ExpectFailures(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    RulePack pack;
    const Status loaded = LoadRulePack(c.doc, &pack);
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), c.message);
  }
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void. After a
// failed load the caller therefore goes on with whatever the pack holds, and its own checks may
// fail as well; the first message is the one to read.
RulePack MustLoad(const std::string& doc) {
  RulePack pack;
  const Status loaded = LoadRulePack(doc, &pack);
  EXPECT_TRUE(loaded.ok()) << doc << "\n" << loaded.message();
  return pack;
}

// A mode built from `members` (a whole member list).
std::string Modes(const std::string& members) {
  // The braces are added here, so callers pass bare members such as "id":1,"key":"k" and can leave
  // one out or spoil it without rebuilding the rest of the document.
  return Pack(kOthers, "{" + members + "}");
}

// Four runs of 16 digits, two of them with upper-case letters, make 64 characters. Tests derive
// their bad lengths from it: substr(1) leaves 63, and one added digit makes 65.
const std::string kHex64 =
    "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

TEST(RuleSectionsTest, DatasetFailuresAndValues) {
  // The last case puts "g" before 63 good digits, so its length is right and the digit check alone
  // can refuse it. The two before it have 63 and 65 valid digits, so there the length is at fault.
  ExpectFailures({
      {PackWith(R"("dataset":[])"), "dataset must be an object"},
      {PackWith(R"("dataset":"x")"), "dataset must be an object"},
      {PackWith(R"("dataset":{"sha256":")" + kHex64.substr(1) + R"("})"),
       "dataset.sha256 must be 64 hex characters"},
      {PackWith(R"("dataset":{"sha256":")" + kHex64 + R"(0"})"),
       "dataset.sha256 must be 64 hex characters"},
      {PackWith(R"("dataset":{"sha256":"g)" + kHex64.substr(1) + R"("})"),
       "dataset.sha256 must be 64 hex characters"},
  });

  // The digest is spliced in between two raw strings, which need no escaping for the JSON quotes.
  // Its mixed case must come back unchanged, which shows that loading does not normalize it.
  RulePack pack = MustLoad(PackWith(
      R"("dataset":{"file":"GeoLite2-Country.mmdb","edition":"Lite","sha256":")" +
      kHex64 + R"(","built_at":"2024-01-02"})"));
  EXPECT_EQ(pack.dataset.file, "GeoLite2-Country.mmdb");
  EXPECT_EQ(pack.dataset.edition, "Lite");
  EXPECT_EQ(pack.dataset.sha256, kHex64);
  EXPECT_EQ(pack.dataset.built_at, "2024-01-02");

  // A number or a null where a string belongs reads as empty instead of failing the load. An empty
  // sha256 is thus accepted here, although IsHex64 refuses the empty string: the digest is
  // optional, but one that is given must be well formed.
  pack =
      MustLoad(PackWith(R"("dataset":{"file":5,"sha256":null,"edition":""})"));
  EXPECT_EQ(pack.dataset.file, "");
  EXPECT_EQ(pack.dataset.sha256, "");
  EXPECT_EQ(pack.dataset.edition, "");
}

TEST(RuleSectionsTest, IsHex64) {
  EXPECT_TRUE(IsHex64(kHex64));
  // Upper-case digits count as much as lower-case ones.
  EXPECT_TRUE(IsHex64(std::string(64, 'F')));
  EXPECT_FALSE(IsHex64(kHex64.substr(1)));
  EXPECT_FALSE(IsHex64(kHex64 + "0"));
  EXPECT_FALSE(IsHex64(""));
  // Both strings have the full 64 characters and go wrong at the last one, so a check that stopped
  // early would let them through.
  EXPECT_FALSE(IsHex64(std::string(63, 'a') + "g"));
  EXPECT_FALSE(IsHex64(std::string(63, 'a') + " "));
}

TEST(RuleSectionsTest, DefaultsFailures) {
  // The shape of address_order is checked over the whole array before its values: ["A","x",""]
  // reports the empty string, not the unsupported "x". A null is refused here, while leaving the
  // key out gives the default. For result_dir, a leading slash or backslash, a drive prefix and
  // ".." are refused, the last even inside a name as in "a..b".
  ExpectFailures({
      {PackWith(R"("defaults":[])"), "defaults must be an object"},
      {PackWith(R"("defaults":{"address_order":"A"})"),
       "address_order must be an array"},
      {PackWith(R"("defaults":{"address_order":null})"),
       "address_order must be an array"},
      {PackWith(R"("defaults":{"address_order":[""]})"),
       "address_order must contain non-empty strings"},
      {PackWith(R"("defaults":{"address_order":[4]})"),
       "address_order must contain non-empty strings"},
      {PackWith(R"("defaults":{"address_order":["A","x",""]})"),
       "address_order must contain non-empty strings"},
      {PackWith(R"("defaults":{"address_order":["a"]})"),
       "defaults.address_order only supports A/AAAA"},
      {PackWith(R"("defaults":{"address_order":["A","MX"]})"),
       "defaults.address_order only supports A/AAAA"},
      {PackWith(R"("defaults":{"mx_preference":"DESC"})"),
       "defaults.mx_preference must be asc or desc"},
      {PackWith(R"("defaults":{"result_dir":"../out"})"),
       "invalid defaults.result_dir: ../out"},
      {PackWith(R"("defaults":{"result_dir":"C:\\out"})"),
       "invalid defaults.result_dir: C:\\out"},
      {PackWith(R"("defaults":{"result_dir":"\\out"})"),
       "invalid defaults.result_dir: \\out"},
      {PackWith(R"("defaults":{"result_dir":"/out"})"),
       "invalid defaults.result_dir: /out"},
      {PackWith(R"("defaults":{"result_dir":"a..b"})"),
       "invalid defaults.result_dir: a..b"},
      // The members are checked in a fixed order.
      {PackWith(
           R"("defaults":{"result_dir":"/x","mx_preference":"up","address_order":["B"]})"),
       "defaults.address_order only supports A/AAAA"},
      {PackWith(R"("defaults":{"result_dir":"/x","mx_preference":"up"})"),
       "defaults.mx_preference must be asc or desc"},
  });
}

TEST(RuleSectionsTest, DefaultsValues) {
  // This local type hides the Case declared at the top of the namespace. Each row states the four
  // loaded values in full, so a member that disturbed one of its neighbours would be caught too.
  struct Case {
    std::string defaults;
    Strings address_order;
    std::string mx_preference;
    std::string result_dir;
    std::string output_ext;
  } cases[] = {
      {"{}", {"A", "AAAA"}, "asc", "Result_%Y-%m-%d", ".txt"},
      {R"({"address_order":["AAAA"]})",
       {"AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       ".txt"},
      {R"({"address_order":["A","A"]})",
       {"A", "A"},
       "asc",
       "Result_%Y-%m-%d",
       ".txt"},
      {R"({"address_order":[]})",
       {"A", "AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       ".txt"},
      {R"({"mx_preference":"desc"})",
       {"A", "AAAA"},
       "desc",
       "Result_%Y-%m-%d",
       ".txt"},
      {R"({"mx_preference":""})",
       {"A", "AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       ".txt"},
      {R"({"mx_preference":7})",
       {"A", "AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       ".txt"},
      {R"({"result_dir":"out/%Y"})", {"A", "AAAA"}, "asc", "out/%Y", ".txt"},
      {R"({"result_dir":"%d.%m.%Y"})",
       {"A", "AAAA"},
       "asc",
       "%d.%m.%Y",
       ".txt"},
      {R"({"result_dir":"a\\b"})", {"A", "AAAA"}, "asc", "a\\b", ".txt"},
      {R"({"result_dir":""})", {"A", "AAAA"}, "asc", "Result_%Y-%m-%d", ".txt"},
      {R"({"output_ext":"csv"})",
       {"A", "AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       "csv"},
      {R"({"output_ext":"/:.."})",
       {"A", "AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       "/:.."},
      {R"({"output_ext":false})",
       {"A", "AAAA"},
       "asc",
       "Result_%Y-%m-%d",
       ".txt"},
  };
  // In the rows, an empty address_order, an empty string or a value of the wrong type falls back
  // to the default, while a repeated "A" is kept. A backslash inside result_dir is accepted
  // although a leading one is not, and output_ext is taken as written, even "/:..".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaults);
    // The row supplies the braces of the object, so "{}" stands for a section that is present but
    // sets nothing.
    const RulePack pack = MustLoad(PackWith(R"("defaults":)" + c.defaults));
    EXPECT_EQ(pack.defaults.address_order, c.address_order);
    EXPECT_EQ(pack.defaults.mx_preference, c.mx_preference);
    EXPECT_EQ(pack.defaults.result_dir, c.result_dir);
    EXPECT_EQ(pack.defaults.output_ext, c.output_ext);
  }
}

// The id is checked before key and label, and those before null_mx. Cases with two faults pin this
// down: an id of -1 without a key reports the id, and a missing label beside the null_mx value
// "bad" reports the label. For repeated modes the id is compared before the key, so a mode that
// reuses both reports the id.
TEST(RuleSectionsTest, ModeFailures) {
  // A valid remainder for a mode, so that in the cases that use it just the id or null_mx can be
  // at fault.
  const std::string rest = R"("key":"k","label":"L","order":["tld"])";
  // The id range is tested on the number as written: 2147483647.5 is refused although cutting its
  // fraction would make it fit. A fraction within range is dropped, so 0.7 becomes 0 and collides
  // with the id in kMode. Names in order are judged one by one from the left: "mx","mx","x"
  // reports the duplicate, while "mx","x","mx" reports the unknown name first.
  ExpectFailures({
      {R"({"schema":"rules/v1","entries":[)" + kOthers + "]}",
       "modes is missing or empty"},
      {Pack(kOthers, ""), "modes is missing or empty"},
      {R"({"schema":"rules/v1","entries":[)" + kOthers + R"(],"modes":{}})",
       "modes is missing or empty"},
      {Pack(kOthers, "1"), "mode entry must be an object"},
      {Pack(kOthers, kMode + ",[]"), "mode entry must be an object"},
      {Modes(R"("id":"1",)" + rest), "mode.id is missing or negative"},
      {Modes(rest), "mode.id is missing or negative"},
      {Modes(R"("id":-1,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":3e9,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":2147483648,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":2147483647.5,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":-2147483649,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":-inf,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":-nan,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":1e400,)" + rest), "mode.id is missing or negative"},
      {Modes(R"("id":-1,"label":"L","order":["tld"])"),
       "mode.id is missing or negative"},
      {Modes(R"("id":1,"label":"L","order":["tld"])"),
       "mode.key or mode.label is missing"},
      {Modes(R"("id":1,"key":"k","null_mx":"bad","order":["tld"])"),
       "mode.key or mode.label is missing"},
      {Modes(R"("id":1,"key":"k","label":"","order":["tld"])"),
       "mode.key or mode.label is missing"},
      {Modes(R"("id":1,"key":5,"label":"L","order":["tld"])"),
       "mode.key or mode.label is missing"},
      {Modes(R"("id":1,"null_mx":"Stop",)" + rest),
       "unknown mode.null_mx: Stop"},
      {Modes(R"("id":1,"null_mx":"",)" + rest), "unknown mode.null_mx: "},
      {Modes(R"("id":1,"null_mx":"stop","key":"k","label":"L","order":"mx")"),
       "order must be an array"},
      {Modes(R"("id":1,"key":"k","label":"L","order":[1])"),
       "order must contain non-empty strings"},
      {Modes(R"("id":1,"key":"k","label":"L","order":["mx",""])"),
       "order must contain non-empty strings"},
      {Modes(R"("id":1,"key":"k","label":"L","order":[])"),
       "mode.order is missing or empty"},
      {Modes(R"("id":1,"key":"k","label":"L")"),
       "mode.order is missing or empty"},
      {Modes(R"("id":1,"key":"k","label":"L","order":["mx","MX"])"),
       "unknown resolver in mode.order: MX"},
      {Modes(R"("id":1,"key":"k","label":"L","order":["mx","mx","x"])"),
       "duplicate resolver in mode.order: mx"},
      {Modes(R"("id":1,"key":"k","label":"L","order":["mx","x","mx"])"),
       "unknown resolver in mode.order: x"},
      {Pack(kOthers,
            kMode + R"(,{"id":0,"key":"k2","label":"L","order":["mx"]})"),
       "duplicate mode.id"},
      {Pack(kOthers,
            kMode + R"(,{"id":0.7,"key":"k2","label":"L","order":["mx"]})"),
       "duplicate mode.id"},
      {Pack(kOthers,
            kMode + R"(,{"id":1,"key":"k","label":"L","order":["mx"]})"),
       "duplicate mode.key: k"},
      {Pack(kOthers,
            kMode + R"(,{"id":0,"key":"k","label":"L","order":["mx"]})"),
       "duplicate mode.id"},
      // An earlier mode's fault wins over a later one's.
      {Pack(kOthers,
            R"({"id":1,"key":"k","label":"L","order":["dns"]},{"id":-1})"),
       "unknown resolver in mode.order: dns"},
  });
}

TEST(RuleSectionsTest, ModeValues) {
  const RulePack pack = MustLoad(Pack(
      kOthers,
      R"({"id":2.9,"key":"mx-first","label":"MX \u2192 TLD","order":["mx","domain","tld"],"null_mx":"skip_domain"},)"
      R"({"id":-0.5,"key":"Mx-First","label":"MX \u2192 TLD","order":["tld","mx"],"null_mx":null},)"
      R"({"id":2147483647,"key":"last","label":"l","order":["domain"],"null_mx":"continue"})"));
  // Fatal on purpose, because the lines below index the vector.
  ASSERT_EQ(pack.modes.size(), 3u);
  EXPECT_EQ(pack.modes[0].id, 2);
  EXPECT_EQ(pack.modes[0].key, "mx-first");
  // U+2192 is held as the three UTF-8 bytes E2 86 92. The first two modes share this label, so
  // labels need not be unique as ids and keys must be.
  EXPECT_EQ(pack.modes[0].label, "MX \xE2\x86\x92 TLD");
  EXPECT_EQ(pack.modes[0].order, (Strings{"mx", "domain", "tld"}));
  EXPECT_EQ(pack.modes[0].null_mx, "skip_domain");
  EXPECT_EQ(pack.modes[1].id, 0);
  EXPECT_EQ(pack.modes[1].key, "Mx-First");  // keys compare byte for byte
  EXPECT_EQ(pack.modes[1].order, (Strings{"tld", "mx"}));
  // A null counts as absent and gives "stop", whereas an empty string is refused as an unknown
  // value in ModeFailures.
  EXPECT_EQ(pack.modes[1].null_mx, "stop");
  EXPECT_EQ(pack.modes[2].id, 2147483647);
  EXPECT_EQ(pack.modes[2].null_mx, "continue");
}

TEST(RuleSectionsTest, AliasFailuresAndValues) {
  // Alias names are compared without regard to ASCII case, so "uk" repeats "UK", and the message
  // quotes the later spelling as the document has it.
  ExpectFailures({
      {PackWith(R"("aliases":{})"), "aliases must be an array"},
      {PackWith(R"("aliases":"UK")"), "aliases must be an array"},
      {PackWith(R"("aliases":[[]])"), "alias entry must be an object"},
      {PackWith(R"("aliases":[{"from":"UK"}])"),
       "alias.from and alias.to must be non-empty"},
      {PackWith(R"("aliases":[{"from":"","to":"x"}])"),
       "alias.from and alias.to must be non-empty"},
      {PackWith(R"("aliases":[{"from":"UK","to":7}])"),
       "alias.from and alias.to must be non-empty"},
      {PackWith(
           R"("aliases":[{"from":"UK","to":"United Kingdom"},{"from":"uk","to":"x"}])"),
       "duplicate alias.from: uk"},
  });

  // Unlike modes, the alias list may be empty.
  EXPECT_TRUE(MustLoad(PackWith(R"("aliases":[])")).aliases.empty());
  // Upper-case and lower-case o with diaeresis stay distinct, since case is folded for ASCII
  // letters alone. The last two entries would otherwise be refused as duplicates.
  const RulePack pack = MustLoad(PackWith(
      R"("aliases":[{"from":"Czechia","to":"Czech Republic"},)"
      R"({"from":"\u00d6sterreich","to":"Austria"},{"from":"\u00f6sterreich","to":"AT"}])"));
  ASSERT_EQ(pack.aliases.size(), 3u);
  EXPECT_EQ(pack.aliases[0].from, "Czechia");
  EXPECT_EQ(pack.aliases[0].to, "Czech Republic");
  EXPECT_EQ(pack.aliases[1].from, "\xC3\x96sterreich");
  EXPECT_EQ(pack.aliases[2].from, "\xC3\xB6sterreich");
}

TEST(RuleSectionsTest, ReadStringArrayNamesTheBareKey) {
  JsonValue object;
  ASSERT_TRUE(
      ParseJson(R"({"list":["a","b"],"bad":"x","holes":["a",null]})", &object)
          .ok());
  // Starts with old content to show that the output is replaced, not appended to.
  Strings list = {"stale"};
  EXPECT_TRUE(ReadStringArray(object, "list", &list).ok());
  EXPECT_EQ(list, (Strings{"a", "b"}));
  // An absent key is a success that empties the output, so a caller that must have the list has to
  // test for emptiness itself.
  EXPECT_TRUE(ReadStringArray(object, "absent", &list).ok());
  EXPECT_TRUE(list.empty());
  // The message starts with the key just as it was passed, with no section name in front.
  EXPECT_EQ(ReadStringArray(object, "bad", &list).message(),
            "bad must be an array");
  EXPECT_EQ(ReadStringArray(object, "holes", &list).message(),
            "holes must contain non-empty strings");
}

}  // namespace
}  // namespace velmora
