#include "output/output_files.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace velmora {
namespace {

using testing::MakeRules;

TEST(OutputFileNameTest, MappedUnmappedAndUnsafeNames) {
  struct Case {
    std::string country;
    std::string outputExt;
    std::string fileName;
  } const cases[] = {
      // The pack's file, found by the lower-cased name, used unchanged.
      {"Germany", ".txt", "de.txt"},
      {"GERMANY", ".csv", "de.txt"},
      // No entry: the name itself and the extension exactly as held.
      {"Others", ".txt", "Others.txt"},
      {"Atlantis", "txt", "Atlantistxt"},
      {"Atlantis", "", "Atlantis.txt"},
      {"Atlantis", ".d\xC3\xA9", "Atlantis.d\xC3\xA9"},
      // Characters a file name cannot hold become underscores.
      {"Bonaire: St/Eustatius", ".txt", "Bonaire_ St_Eustatius.txt"},
      {"a\\b*c?d\"e<f>g|h", ".txt", "a_b_c_d_e_f_g_h.txt"},
      // Nothing leads out of the result directory.
      {"../../etc/passwd", ".txt", ".._.._etc_passwd.txt"},
      {"..", ".txt", "...txt"},
      {"Atlantis", "/../../escape", "Atlantis_.._.._escape"},
      {"Atlantis", "\\..\\x", "Atlantis_.._x"},
      // Windows would open a device: no journal may name one.
      {"Con", ".txt", "_Con.txt"},
      {"com7", "", "_com7.txt"},
      {"Console", ".txt", "Console.txt"},
  };
  for (const Case& c : cases) {
    const ActiveRules rules =
        MakeRules({{"germany", "de.txt"}}, "Result", c.outputExt);
    EXPECT_EQ(OutputFileName(c.country, rules), c.fileName)
        << "country: " << c.country << " ext: " << c.outputExt;
  }
}

// The names a journal may hold: one file of the result directory, on
// every system.
TEST(OutputFileNameTest, PlainFileNames) {
  for (const char* plain : {"de.txt", "Others.txt", "...txt", "_CON.txt",
                            "COM10.txt", "CONSOLE", "com0", "\xC3\xB6.txt"}) {
    EXPECT_TRUE(IsPlainFileName(plain)) << plain;
  }
  for (const std::string& foreign :
       {std::string(""), std::string("."), std::string(".."),
        std::string("../x"), std::string("a/b"), std::string("a\\b"),
        std::string("C:x"), std::string("de.txt:stream"), std::string("CON"),
        std::string("nul.txt"), std::string("Aux .csv"), std::string("LPT9"),
        std::string("com1.a.b"), std::string("de\0.txt", 7),
        std::string("de\n.txt"), std::string("de\x7F")}) {
    EXPECT_FALSE(IsPlainFileName(foreign)) << foreign;
  }
}

TEST(OutputFileNameTest, OnlyAsciiLettersAreFoldedForTheLookup) {
  const ActiveRules rules =
      MakeRules({{"\xC3\xB6sterreich", "at.txt"}}, "Result", ".txt");
  EXPECT_EQ(OutputFileName("\xC3\xB6sterreich", rules), "at.txt");
  // "Ö" is not folded to "ö": no entry, so the name is used.
  EXPECT_EQ(OutputFileName("\xC3\x96sterreich", rules),
            "\xC3\x96sterreich.txt");
}

TEST(OutputFileNameTest, ControlCharactersBecomeUnderscores) {
  const ActiveRules rules = MakeRules({{"germany", "de.txt"}}, "Result", ".txt");
  EXPECT_EQ(OutputFileName("Evil\tGermany\t99\nFake", rules),
            "Evil_Germany_99_Fake.txt");
  EXPECT_EQ(OutputFileName("Esc\x1b[31mRed\x7f", rules), "Esc_[31mRed_.txt");
  EXPECT_EQ(OutputFileName("C1\xC2\x85name\xC2\x9B", rules), "C1_name_.txt");
  // A NUL would end the name where the system reads it.
  EXPECT_EQ(OutputFileName(std::string("Others.txt\0x", 12), rules),
            "Others.txt_x.txt");
  EXPECT_EQ(OutputFileName("A", MakeRules({}, "Result", ".t\nxt")), "A.t_xt");
}

TEST(OutputFileNameTest, LongNamesAreShortenedAndKeptApart) {
  const ActiveRules rules = MakeRules({}, "Result", ".txt");
  const std::string fits(kMaxOutputFileName - 4, 'N');
  EXPECT_EQ(OutputFileName(fits, rules), fits + ".txt");

  const std::string n300 = OutputFileName(std::string(300, 'N'), rules);
  const std::string n301 = OutputFileName(std::string(301, 'N'), rules);
  const std::string m300 =
      OutputFileName(std::string(299, 'N') + "M", rules);
  for (const std::string& name : {n300, n301, m300}) {
    EXPECT_EQ(name.size(), kMaxOutputFileName) << name;
    EXPECT_EQ(name.substr(0, 200), std::string(200, 'N'));
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  }
  // Names that differ only past the cut still get files of their own, and
  // the same name always the same file.
  EXPECT_NE(n300, n301);
  EXPECT_NE(n300, m300);
  EXPECT_EQ(n300, OutputFileName(std::string(300, 'N'), rules));

  // A character of several bytes is kept whole or left out whole.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  const std::string cut = OutputFileName(accents, rules);
  EXPECT_LE(cut.size(), kMaxOutputFileName);
  const size_t tilde = cut.find('~');
  ASSERT_NE(tilde, std::string::npos);
  EXPECT_EQ(tilde % 2, 0u);
  EXPECT_EQ(cut.substr(0, tilde), accents.substr(0, tilde));

  // A folder that takes shorter names (a deep one on Windows) gets them.
  EXPECT_EQ(OutputFileName(std::string(300, 'N'), rules, 100).size(), 100u);
  EXPECT_EQ(OutputFileName(std::string(300, 'N'), rules, 100).substr(0, 79),
            std::string(79, 'N'));
  // One that cannot take even the hash gets the name for the system to
  // refuse.
  EXPECT_EQ(OutputFileName(std::string(30, 'N'), rules, 10),
            std::string(30, 'N') + ".txt");

  // The rule pack's own file name too, however it came to be that long.
  const ActiveRules longFile =
      MakeRules({{"atlantis", std::string(260, 'a') + ".csv"}}, "Result", ".txt");
  const std::string mapped = OutputFileName("Atlantis", longFile);
  EXPECT_EQ(mapped.size(), kMaxOutputFileName);
  EXPECT_EQ(mapped.substr(mapped.size() - 4), ".csv");
}

}  // namespace
}  // namespace velmora
