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
  };
  for (const Case& c : cases) {
    const ActiveRules rules =
        MakeRules({{"germany", "de.txt"}}, "Result", c.outputExt);
    EXPECT_EQ(OutputFileName(c.country, rules), c.fileName)
        << "country: " << c.country << " ext: " << c.outputExt;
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

}  // namespace
}  // namespace velmora
