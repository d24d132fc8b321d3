// Setting.ini: single values, the state of controls by their class, the
// dialog's saved controls, and files that are missing, damaged or shared
// with other sections.

#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/test_support.h"
#include "fake_dialog_host.h"

namespace velmora {
namespace {

using testing::FakeDialogHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class SettingsTest : public ::testing::Test {
 protected:
  std::string IniPath() const { return dir_.dir() + "Setting.ini"; }

  // Must be declared before the settings, whose initializer calls dir_.dir(); members are built in
  // declaration order. Googletest makes a new fixture for each test, so no values carry over from
  // one test to the next through these members.
  TempDir dir_;
  SettingsFile settings_{dir_.dir(), "Velmora"};
  FakeDialogHost host_;
};

TEST_F(SettingsTest, LivesBesideTheGivenDirectoryInTheAppSection) {
  EXPECT_EQ(settings_.path(), dir_.dir() + "Setting.ini");
  // The last argument picks the direction: true stores the second argument under the key, false
  // reads the key and falls back to the third. The first save also creates the file and its
  // section header.
  settings_.ProfileValue("ThreadCount", "8", "", kProfileBufferSize, true);
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nThreadCount=8\n");
}

TEST_F(SettingsTest, ValueRoundTripsAndDefaultsWhenMissing) {
  EXPECT_EQ(
      settings_.ProfileValue("Key", "", "dflt", kProfileBufferSize, false),
      "dflt");
  // A save returns an empty string, not the value just stored, so the read below is what proves
  // the round trip.
  EXPECT_EQ(settings_.ProfileValue("Key", "v1", "", kProfileBufferSize, true),
            "");
  EXPECT_EQ(
      settings_.ProfileValue("Key", "", "dflt", kProfileBufferSize, false),
      "v1");
  // An empty value is a value: the default applies only to a missing key.
  settings_.ProfileValue("Key", "", "", kProfileBufferSize, true);
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nKey=\n");
  EXPECT_EQ(
      settings_.ProfileValue("Key", "", "dflt", kProfileBufferSize, false), "");
}

TEST_F(SettingsTest, NewlinesAreEscapedOnDiskAndRestored) {
  settings_.ProfileValue("Text", "one\r\ntwo\r\n", "", kProfileBufferSize,
                         true);
  // The line break becomes a mark because a value in the file ends with its line; a raw CR LF
  // would cut the text after "one".
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nText=one#newline#two#newline#\n");
  EXPECT_EQ(settings_.ProfileValue("Text", "", "", kProfileBufferSize, false),
            "one\r\ntwo\r\n");
  // A value stored by hand with the mark comes back with CR LF.
  WriteFile(IniPath(), "[Velmora]\nText=a#newline#b\n");
  EXPECT_EQ(settings_.ProfileValue("Text", "", "", kProfileBufferSize, false),
            "a\r\nb");
}

// Each row is checked in both directions. In "a\r\r\nb" the first CR has no LF right behind it and
// stays, while the second forms the pair and becomes the mark. A lone CR, a lone LF and the
// reversed pair pass through unchanged. No row has the mark in its plain text, since unescaping
// would turn that into CR LF.
TEST_F(SettingsTest, EscapingTouchesOnlyCrLfPairs) {
  struct Case {
    const char* text;
    const char* escaped;
  } const cases[] = {
      {"a\rb", "a\rb"},      {"a\nb", "a\nb"},
      {"a\n\rb", "a\n\rb"},  {"a\r\r\nb", "a\r#newline#b"},
      {"\r\n", "#newline#"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(EscapeNewlines(c.text), c.escaped);
    EXPECT_EQ(UnescapeNewlines(c.escaped), c.text);
  }
}

TEST_F(SettingsTest, ReadsSeeAtMost255Characters) {
  const std::string longValue(300, 'x');
  settings_.ProfileValue("Long", longValue, "", kProfileBufferSize, true);
  // Saving does not cut: all 300 characters reach the file, and the limit applies when reading.
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nLong=" + longValue + "\n");
  EXPECT_EQ(settings_.ProfileValue("Long", "", "", kProfileBufferSize, false),
            std::string(255, 'x'));
  // The cut comes before the unescaping: a mark split by it stays as cut.
  settings_.ProfileValue("Long", std::string(250, 'y') + "\r\n", "",
                         kProfileBufferSize, true);
  // The stored value is 250 letters plus the nine characters of the mark, 259 in all. Reading
  // keeps 255, so five characters of the mark remain, and unescaping no longer recognizes them.
  EXPECT_EQ(settings_.ProfileValue("Long", "", "", kProfileBufferSize, false),
            std::string(250, 'y') + "#newl");
  // A size of zero or less reads as an empty string although the key holds a long value.
  EXPECT_EQ(settings_.ProfileValue("Long", "", "", 0, false), "");
  EXPECT_EQ(settings_.ProfileValue("Long", "", "", -5, false), "");
}

TEST_F(SettingsTest, OtherSectionsAndKeysSurviveWrites) {
  WriteFile(IniPath(),
            "; kept\n[Other]\nThreadCount=99\n\n[Velmora]\nCustom=yes\n"
            "ThreadCount=3\n[Last]\nx=1\n");
  // An existing key is replaced where it stands, so ThreadCount keeps its place after Custom, and
  // the key of the same name in the other section stays 99.
  settings_.ProfileValue("ThreadCount", "8", "", kProfileBufferSize, true);
  // A new key goes to the end of its own section, before [Last], not to the end of the file, where
  // it would belong to the wrong section.
  settings_.ProfileValue("CountryMode", "2", "", kProfileBufferSize, true);
  EXPECT_EQ(ReadFile(IniPath()),
            "; kept\n[Other]\nThreadCount=99\n\n[Velmora]\nCustom=yes\n"
            "ThreadCount=8\nCountryMode=2\n[Last]\nx=1\n");
}

TEST_F(SettingsTest, DamagedOrForeignFilesGiveDefaults) {
  struct Case {
    const char* name;
    // A std::string because one row holds a zero byte at its start: built with an explicit length
    // it keeps the bytes that follow, where a plain C string would end at once and test an empty
    // file.
    std::string contents;
  } const cases[] = {
      {"binary garbage", std::string("\0\xff\xfe[\x01=\x02\n\x80", 10)},
      {"no sections", "ThreadCount=4\nCountryMode=1\n"},
      {"section renamed", "[Velmora-old]\nThreadCount=4\nCountryMode=1\n"},
      {"keys without values", "[Velmora]\nThreadCount\nCountryMode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(IniPath(), c.contents);
    // Text and selection start at values other than the defaults, so the 10 and the 0 expected
    // below can only come from the restore.
    host_.control(kIdThreadCount).text = "";
    // The list needs entries before the restore, since the host turns an index outside the list
    // into -1 and the default 0 would not hold.
    host_.control(kIdModeList).items = {"a", "b"};
    host_.control(kIdModeList).selection = -1;
    settings_.ProfileDialogState(&host_, false);
    EXPECT_EQ(host_.control(kIdThreadCount).text, "10");
    EXPECT_EQ(host_.control(kIdModeList).selection, 0);
  }
}

TEST_F(SettingsTest, ARenamedExecutableReadsItsOwnSection) {
  settings_.ProfileValue("ThreadCount", "4", "", kProfileBufferSize, true);
  // Same folder and so the same file, but another section name. The 4 stored under [Velmora] must
  // not be found, which leaves the default 10.
  const SettingsFile renamed(dir_.dir(), "Velmora2");
  EXPECT_EQ(
      renamed.ProfileValue("ThreadCount", "", "10", kProfileBufferSize, false),
      "10");
}

TEST_F(SettingsTest, EditControlsKeepTheirTextEscaped) {
  host_.control(kIdThreadCount).text = "1\r\n2";
  // For a control, true saves its current state under the key and false restores the control from
  // the file, with the default used when the key is absent.
  settings_.ProfileControl(&host_, true, kIdThreadCount, "ThreadCount", "10",
                           kProfileBufferSize);
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nThreadCount=1#newline#2\n");

  struct Case {
    const char* stored;  // nullptr: key absent
    const char* shown;
  } const cases[] = {
      {nullptr, "10"}, {"", ""},
      {"abc", "abc"},  // a digits-only field still shows what was saved
      {"8", "8"},      {"x#newline#y", "x\r\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    // An absent key and an empty one are different cases: the first file has only the section
    // header and shows the default 10, the second has "ThreadCount=" and clears the field.
    WriteFile(IniPath(), c.stored ? std::string("[Velmora]\nThreadCount=") +
                                        c.stored + "\n"
                                  : std::string("[Velmora]\n"));
    // A text that no row expects, so a restore that leaves the field alone fails, even in the row
    // where the field must end up empty.
    host_.control(kIdThreadCount).text = "old";
    settings_.ProfileControl(&host_, false, kIdThreadCount, "ThreadCount", "10",
                             kProfileBufferSize);
    EXPECT_EQ(host_.control(kIdThreadCount).text, c.shown);
  }
}

TEST_F(SettingsTest, ComboBoxesKeepTheirSelectedIndex) {
  // The reference stays valid through the whole test because the host keeps its controls in a
  // std::map, which does not move its elements.
  FakeDialogHost::Control& combo = host_.control(kIdModeList);
  combo.items = {"a", "b", "c"};

  combo.selection = 2;
  settings_.ProfileControl(&host_, true, kIdModeList, "CountryMode", "0",
                           kProfileBufferSize);
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nCountryMode=2\n");
  // Having no selection is saved too, as -1. On restore that value is out of range and leaves the
  // selection as it is, as a row below shows.
  combo.selection = -1;
  settings_.ProfileControl(&host_, true, kIdModeList, "CountryMode", "0",
                           kProfileBufferSize);
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nCountryMode=-1\n");

  // Leading blanks and trailing letters are tolerated, so " 2" and "2x" both select 2. Text
  // without a number counts as 0 and selects the first entry, but an empty value changes nothing.
  // With three items, 3, -1 and the huge number are out of range and also change nothing.
  struct Case {
    const char* stored;  // nullptr: key absent, the default "0" applies
    int selectionAfter;  // starting from a selection of 1
  } const cases[] = {
      {nullptr, 0}, {"2", 2},  {"0", 0}, {" 2", 2}, {"2x", 2},
      {"3", 1},     {"-1", 1}, {"x", 0}, {"", 1},   {"99999999999", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    WriteFile(IniPath(), c.stored ? std::string("[Velmora]\nCountryMode=") +
                                        c.stored + "\n"
                                  : std::string("[Velmora]\n"));
    // Starting from 1 tells the outcomes apart: the host's ComboSetCurSel would turn a bad index
    // into -1, so a selection still at 1 shows that the index was refused before it reached the
    // host.
    combo.selection = 1;
    settings_.ProfileControl(&host_, false, kIdModeList, "CountryMode", "0",
                             kProfileBufferSize);
    EXPECT_EQ(combo.selection, c.selectionAfter);
  }
}

TEST_F(SettingsTest, ButtonsAreKeptOnlyWhenTheyCheck) {
  constexpr int kBox = 2000;
  // Assigning through control() adds the control to the host, since the id is not in the map yet.
  host_.control(kBox) =
      FakeDialogHost::Control{kClassButton, kStyleAutoCheckBox};
  // Only two values are stored, so the indeterminate state is saved as "1" and comes back as
  // checked.
  struct Case {
    CheckState state;
    const char* stored;
  } const saves[] = {{CheckState::kChecked, "1"},
                     {CheckState::kIndeterminate, "1"},
                     {CheckState::kUnchecked, "0"}};
  for (const Case& c : saves) {
    SCOPED_TRACE(c.stored);
    host_.control(kBox).check = c.state;
    settings_.ProfileControl(&host_, true, kBox, "Box", "0",
                             kProfileBufferSize);
    EXPECT_EQ(settings_.ProfileValue("Box", "", "", kProfileBufferSize, false),
              c.stored);
  }

  // Only an exact "1" checks the box. Unlike the combo box index, " 1x" is not read as a number
  // here and leaves the box unchecked.
  struct Restore {
    const char* stored;
    CheckState state;
  } const restores[] = {{"1", CheckState::kChecked},
                        {"0", CheckState::kUnchecked},
                        {" 1x", CheckState::kUnchecked},
                        {"yes", CheckState::kUnchecked}};
  for (const Restore& c : restores) {
    SCOPED_TRACE(c.stored);
    settings_.ProfileValue("Box", c.stored, "", kProfileBufferSize, true);
    // Neither outcome is indeterminate, so the expected state proves that the restore really set
    // the box.
    host_.control(kBox).check = CheckState::kIndeterminate;
    settings_.ProfileControl(&host_, false, kBox, "Box", "0",
                             kProfileBufferSize);
    EXPECT_EQ(host_.control(kBox).check, c.state);
  }

  // Radio buttons of the automatic kind count as check buttons too.
  host_.control(kBox).style = kStyleAutoRadioButton;
  host_.control(kBox).check = CheckState::kChecked;
  // Saved under a fresh key because "Box" still holds "yes" from the last restore; had the control
  // been skipped, the read below would give an empty string.
  settings_.ProfileControl(&host_, true, kBox, "Radio", "0",
                           kProfileBufferSize);
  EXPECT_EQ(settings_.ProfileValue("Radio", "", "", kProfileBufferSize, false),
            "1");
}

TEST_F(SettingsTest, OtherControlsAndMissingOnesAreSkipped) {
  WriteFile(IniPath(), "[Velmora]\nKey=1\n");
  const std::string before = ReadFile(IniPath());
  // A button by class, but its style is not one of the checking kinds, so it has no state to keep.
  host_.control(3000) =
      FakeDialogHost::Control(kClassButton, kStylePushButton, "Push");
  host_.control(3001) = FakeDialogHost::Control("Static", 0, "Label");
  // The class name is compared with regard to case, so this control is not taken for an edit
  // field.
  host_.control(3002) = FakeDialogHost::Control("edit", 0, "lower case");
  // The last id belongs to no control at all.
  for (int id : {3000, 3001, 3002, 4242}) {
    SCOPED_TRACE(id);
    // Saving and restoring use different keys on purpose: a wrong save would add "Other" to the
    // file, and a wrong restore would bring the existing value 1 into the control.
    settings_.ProfileControl(&host_, true, id, "Other", "d",
                             kProfileBufferSize);
    settings_.ProfileControl(&host_, false, id, "Key", "d", kProfileBufferSize);
  }
  EXPECT_EQ(ReadFile(IniPath()), before);
  EXPECT_EQ(host_.control(3000).text, "Push");
  EXPECT_EQ(host_.control(3000).check, CheckState::kUnchecked);
  EXPECT_EQ(host_.control(3001).text, "Label");
  EXPECT_EQ(host_.control(3002).text, "lower case");
  // The host logs a setter before looking for the control, so even a SetItemText or SetCheck aimed
  // at the missing id would show up here.
  EXPECT_TRUE(host_.CallsStartingWith("Set").empty());
}

TEST_F(SettingsTest, DialogStateWritesThreadCountThenMode) {
  host_.control(kIdThreadCount).text = "";
  host_.control(kIdModeList).items = {"a", "b"};
  host_.control(kIdModeList).selection = 1;
  settings_.ProfileDialogState(&host_, true);
  // The order of the lines is the order of the saves, as both keys are new. An empty thread count
  // is stored as empty, not as the default 10.
  EXPECT_EQ(ReadFile(IniPath()), "[Velmora]\nThreadCount=\nCountryMode=1\n");

  // Both controls are moved away from the saved state, so the restore has to bring back the empty
  // text and the second entry.
  host_.control(kIdThreadCount).text = "10";
  host_.control(kIdModeList).selection = 0;
  settings_.ProfileDialogState(&host_, false);
  EXPECT_EQ(host_.control(kIdThreadCount).text, "");
  EXPECT_EQ(host_.control(kIdModeList).selection, 1);
}

TEST_F(SettingsTest, UnwritableFolderLosesTheValuesSilently) {
  // The folder is never made, so the file cannot be created. The save reports nothing, and the
  // read that follows falls back to its default.
  const SettingsFile nowhere(dir_.dir() + "missing/", "Velmora");
  EXPECT_EQ(
      nowhere.ProfileValue("ThreadCount", "8", "", kProfileBufferSize, true),
      "");
  EXPECT_EQ(
      nowhere.ProfileValue("ThreadCount", "", "10", kProfileBufferSize, false),
      "10");
}

// Leading white space and one sign are accepted, then digits up to the first other character, so
// "12abc" is 12. In "- 1" and "--1" no digit follows the sign, which gives 0. Numbers beyond the
// range of int stop at its nearest end, e.g. 2147483648 becomes 2147483647; the C standard leaves
// atoi undefined there, so these rows fix the result.
TEST(AtoiValueTest, ReadsLikeTheCLibrary) {
  struct Case {
    const char* text;
    // The smallest int is written as -2147483647 - 1 because 2147483648, to which the minus would
    // apply, does not itself fit in an int.
    int value;
  } const cases[] = {
      {"0", 0},
      {"12", 12},
      {"  7", 7},
      {"\t\n9", 9},
      {"+3", 3},
      {"-4", -4},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"- 1", 0},
      {"--1", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AtoiValue(c.text), c.value);
  }
}

}  // namespace
}  // namespace velmora
