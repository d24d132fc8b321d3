// The main dialog without a display: every outcome of the start-up
// sequence, the mode list fill, the close sequence and the settings it
// writes, the table and status line at several resolutions, the mail list
// selection, the buttons driving a run, and the link.

#include "app/dialog_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_scale.h"
#include "base/version.h"
#include "dialog_fixture.h"
#include "engine/test_support.h"
#include "fake_dialog_host.h"
#include "platform/file_system.h"
#include "resolve/mmdb_fixtures.h"

namespace velmora {
namespace {

using testing::FakeDialogHost;
using testing::ReadFile;
using testing::WriteFile;

// Modes with ids 5, 9 and 2; mode 9 decides by the top-level domain only.
std::string RulePackJson(const std::string& modes = "") {
  const std::string defaultModes =
      R"({"id":5,"key":"a","label":"First mode","order":["mx","tld"]},)"
      R"({"id":9,"key":"b","label":"TLD only","order":["tld"]},)"
      R"({"id":2,"key":"c","label":"Domain \u00e9","order":["domain"]})";
  return R"({"schema":"rules/v1","defaults":{"result_dir":"Result"},)"
         R"("entries":[)"
         R"({"name":"Germany","match":".de","file":"Germany.txt"},)"
         R"({"name":"France","match":".fr","file":"France.txt"},)"
         R"({"name":"Others","match":"","file":"Others.txt",)"
         R"("fallback":"no_mx"}],"modes":[)" +
         (modes.empty() ? defaultModes : modes) + "]}";
}

class DialogLogicTest : public testing::DialogFixture {
 protected:
  void SetUp() override { UseAppDirectory(root_.dir() + "app/"); }

  // The folder standing for the executable's: Country.mmdb and
  // rulepack.json in it unless a test removes them.
  void UseAppDirectory(const std::string& path) {
    appDir_ = path;
    std::filesystem::create_directories(appDir_);
    std::filesystem::copy_file(
        fixtures::CountryTestMmdb(), appDir_ + "Country.mmdb",
        std::filesystem::copy_options::overwrite_existing);
    WriteFile(appDir_ + "rulepack.json", RulePackJson());
  }

  std::string IniPath() const { return appDir_ + "Setting.ini"; }
  void WriteIni(const std::string& body) {
    WriteFile(IniPath(), "[Velmora]\n" + body);
  }

  // A fresh dialog over the app directory (as a new process would make).
  // No DNS client: the tests' modes never ask DNS.
  DialogLogic& MakeLogic(
      ScreenDpi dpi = ScreenDpi{96, 96},
      DialogLogic::DnsClientFactory dns =
          [](const dns::DnsClientOptions&,
             std::unique_ptr<dns::DnsClient>*) { return Status::Ok(); }) {
    logic_.reset();
    host_ = std::make_unique<FakeDialogHost>();
    host_->SetDpi(dpi);
    dispatcher_ = std::make_unique<UiDispatcher>(loop_.Waker());
    DialogLogic::Options options{
        appDir_, SettingsFile(appDir_, "Velmora"),
        MakerAddresses{"https://maker.example/", "maker@maker.example"},
        [this] { return host_->QueryScreenDpi(); }, std::move(dns),
        resultsFolder_, sayWhereResultsGo_, countryDatabase_};
    logic_ = std::make_unique<DialogLogic>(host_.get(), dispatcher_.get(),
                                           std::move(options));
    return *logic_;
  }

  bool StartUp(ScreenDpi dpi = ScreenDpi{96, 96}) {
    return MakeLogic(dpi).OnInitDialog();
  }

  std::string WriteList(const std::string& contents) {
    const std::string path = root_.dir() + "list.txt";
    WriteFile(path, contents);
    return path;
  }

  void ChooseList(const std::string& path) {
    host_->AnswerOpenFile(path);
    logic_->OnSelectMailList();
  }

  // Where the next dialog makes its result directories ("": beside the
  // executable), and whether it names them when a run ends.
  std::string resultsFolder_;
  bool sayWhereResultsGo_ = false;
  // The user's own database the next dialog opens ("": the app folder's).
  std::string countryDatabase_;
};

TEST_F(DialogLogicTest, NormalStartUpRunsEveryStepInOrder) {
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(host_->calls(),
            (std::vector<std::string>{
                "SetAppIcon()",
                "SetUpTable(Country:200,Count:125,Percent:125)",
                "SetUpStatusLine(20;0:80,1:100,2:80*)",
                "SetStatusText(0,Ready)",
                "SetItemText(1002,10)",
                "SetWindowTitle(Velmora " + std::string(kVersionText) + ")",
                "ComboResetContent(1008)",
                "ComboAddString(1008,First mode)",
                "ComboAddString(1008,TLD only)",
                "ComboAddString(1008,Domain \xc3\xa9)",
                "ComboSetCurSel(1008,0)",
                "EnableItem(1008,1)",
            }));
  EXPECT_TRUE(host_->messages().empty());
  EXPECT_FALSE(host_->endResult());
  EXPECT_EQ(logic_->modeIds(), (std::vector<int32_t>{5, 9, 2}));
  ASSERT_NE(logic_->run(), nullptr);
  EXPECT_EQ(logic_->run()->modeId(), 5);
  // Starting writes nothing.
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(DialogLogicTest, MissingDatabaseEndsStartUpWithItsOnlyMessage) {
  std::filesystem::remove(appDir_ + "Country.mmdb");
  // Without the database the rule pack is never read: a missing one would
  // add its own message.
  std::filesystem::remove(appDir_ + "rulepack.json");
  WriteIni("ThreadCount=4\n");
  const std::string iniBefore = ReadFile(IniPath());

  EXPECT_FALSE(StartUp());
  EXPECT_EQ(host_->messages(),
            (std::vector<std::string>{"Country.mmdb file missed"}));
  EXPECT_EQ(host_->endResult(), kDialogEndedEarly);
  EXPECT_EQ(host_->WindowTitle(), "Velmora #Ver#");
  EXPECT_EQ(host_->GetItemText(kIdThreadCount), "");
  EXPECT_EQ(logic_->run(), nullptr);
  logic_.reset();
  EXPECT_EQ(ReadFile(IniPath()), iniBefore);

  std::filesystem::remove(IniPath());
  EXPECT_FALSE(StartUp());
  logic_.reset();
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(DialogLogicTest, UnopenableDatabaseShowsTheOpenFailureAndEnds) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  } const cases[] = {
      {"a directory of that name",
       [](const std::string& path) {
         std::filesystem::create_directory(path);
       }},
      {"a damaged file",
       [](const std::string& path) {
         WriteFile(path, std::string(4096, '\x5a') + "not a database");
       }},
      {"an empty file", [](const std::string& path) { WriteFile(path, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = appDir_ + "Country.mmdb";
    std::filesystem::remove_all(path);
    c.make(path);
    std::string expected;
    try {
      CountryDatabase database(path);
      FAIL() << "the database opened";
    } catch (const std::system_error& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty());

    EXPECT_FALSE(StartUp());
    EXPECT_EQ(host_->messages(), (std::vector<std::string>{expected}));
    EXPECT_EQ(host_->endResult(), kDialogEndedEarly);
    EXPECT_EQ(logic_->run(), nullptr);
    logic_.reset();
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
  }
}

// A database that opens but gives no country, or none for one IP version,
// is told once, at the database's step; start-up goes on.
TEST_F(DialogLogicTest, ADatabaseItCannotReadIsToldOnceAndStartUpGoesOn) {
  const struct {
    std::string fixture;
    std::string message;  // empty: none
  } cases[] = {
      {fixtures::LayoutMmdb("unreadable"),
       "Country.mmdb has no country names or codes that Velmora can read "
       "(database type \"Velmora-Test-Unreadable\"): DNS modes will find no "
       "country."},
      {fixtures::CountryIpv4OnlyMmdb(),
       "Country.mmdb has no IPv6 data (database type "
       "\"Velmora-Test-Country-IPv4\"): DNS modes will find no country for "
       "IPv6 addresses."},
      {fixtures::LayoutMmdb("iso-code"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The last dialog's database is mapped, and Windows replaces no mapped
    // file: close it first, as a new process would find it.
    logic_.reset();
    std::filesystem::copy_file(
        c.fixture, appDir_ + "Country.mmdb",
        std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(StartUp());
    EXPECT_FALSE(host_->endResult());
    EXPECT_EQ(host_->WindowTitle(), std::string("Velmora ") + kVersionText);
    if (c.message.empty()) {
      EXPECT_TRUE(host_->messages().empty());
      continue;
    }
    EXPECT_EQ(host_->messages(), (std::vector<std::string>{c.message}));
    // Right after the status line, before the saved settings.
    EXPECT_EQ(host_->calls().at(4), "ShowMessageBox(" + c.message + ")");
    EXPECT_EQ(host_->calls().at(5), "SetItemText(1002,10)");
  }
}

// An installed window opens the user's own database when there is one; the
// title says which file that is.
TEST_F(DialogLogicTest, TheUsersOwnDatabaseIsOpenedAndNamedInTheTitle) {
  std::filesystem::create_directories(root_.dir() + "data");
  countryDatabase_ = root_.dir() + "data/Country.mmdb";
  std::filesystem::copy_file(fixtures::LayoutMmdb("country-code"),
                             countryDatabase_);
  // Not the app folder's: without it start-up still succeeds.
  std::filesystem::remove(appDir_ + "Country.mmdb");
  ASSERT_TRUE(StartUp());
  EXPECT_TRUE(host_->messages().empty());
  EXPECT_EQ(host_->WindowTitle(), std::string("Velmora ") + kVersionText +
                                      " - " + countryDatabase_);

  // A user's file that cannot be opened is named in the open's message.
  logic_.reset();  // which unmaps the file, so Windows lets it be replaced
  WriteFile(countryDatabase_, "not a database");
  EXPECT_FALSE(StartUp());
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].rfind(
                "Failed to open the MMDB database \"" + countryDatabase_ +
                    "\"",
                0),
            0u)
      << host_->messages()[0];
  EXPECT_EQ(host_->endResult(), kDialogEndedEarly);
}

TEST_F(DialogLogicTest, RulePackFailureShowsItsMessageAndEnds) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* message;
  } const cases[] = {
      {"missing",
       [this] { std::filesystem::remove(appDir_ + "rulepack.json"); },
       "cannot open rulepack.json"},
      {"another schema",
       [this] {
         WriteFile(appDir_ + "rulepack.json",
                   R"({"schema":"rules/v2","entries":[],"modes":[]})");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    std::string expected = c.message ? c.message : "";
    if (expected.empty()) {
      ActiveRules scratch;
      const Status loaded =
          LoadRulePackFile(appDir_ + "rulepack.json", &scratch);
      ASSERT_FALSE(loaded.ok());
      expected = loaded.message();
    }
    EXPECT_FALSE(StartUp());
    // The loader's message, and the file it is about.
    EXPECT_EQ(host_->messages(),
              (std::vector<std::string>{expected + "\nFile: " + appDir_ +
                                        "rulepack.json"}));
    EXPECT_EQ(host_->endResult(), kDialogEndedEarly);
    // Steps 7 and 8 ran before the rule pack; the mode list never fills.
    EXPECT_EQ(host_->GetItemText(kIdThreadCount), "10");
    EXPECT_EQ(host_->WindowTitle(), std::string("Velmora ") + kVersionText);
    EXPECT_TRUE(host_->CallsStartingWith("ComboAddString").empty());
    logic_.reset();
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
  }
}

TEST_F(DialogLogicTest, ArchiverFolderWarnsThenStartsNormally) {
  for (const char* folder :
       {"Temp/Rar$EXa1.234/", "TEMP/RAR$dia/", "temp/rar$/"}) {
    SCOPED_TRACE(folder);
    UseAppDirectory(root_.dir() +
                    testing::NativePath(std::string("AppData/Local/") + folder));
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(host_->messages(),
              (std::vector<std::string>{
                  "It's strongly recommanded to extract this software into a "
                  "folder before you run it rather than running it on winrar "
                  "directly!"}));
    EXPECT_EQ(host_->calls().at(1).rfind("ShowMessageBox(It's", 0), 0u);
    EXPECT_FALSE(host_->endResult());
    EXPECT_EQ(host_->WindowTitle(), std::string("Velmora ") + kVersionText);
    EXPECT_EQ(host_->ComboGetCount(kIdModeList), 3);
  }
  for (const char* folder : {"temporary/rar$/", "Temp/Rar/", "rar$/temp/"}) {
    SCOPED_TRACE(folder);
    UseAppDirectory(root_.dir() + folder);
    ASSERT_TRUE(StartUp());
    EXPECT_TRUE(host_->messages().empty());
  }
}

TEST_F(DialogLogicTest, TitleGetsTheVersionWhereverTheMarkIs) {
  const std::string version = kVersionText;
  struct Case {
    std::string title;
    std::string shown;
  } const cases[] = {
      {"Velmora #Ver#", "Velmora " + version},
      {"Velmora", "Velmora"},
      {"#Ver# and #Ver#", version + " and " + version},
      {"#ver#", "#ver#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    MakeLogic();
    host_->SetTitle(c.title);
    ASSERT_TRUE(logic_->OnInitDialog());
    EXPECT_EQ(host_->WindowTitle(), c.shown);
    EXPECT_EQ(host_->CallsStartingWith("SetWindowTitle").size(),
              std::string(c.title) == c.shown ? 0u : 1u);
  }
}

TEST_F(DialogLogicTest, ModeListChoosesTheSavedMode) {
  struct Case {
    const char* name;
    std::optional<std::string> modeId;  // "CountryModeId", absent when none
    std::optional<std::string> mode;    // "CountryMode"
    std::string modes;                  // empty: ids 5, 9, 2
    int item;
    int32_t runModeId;
  } const cases[] = {
      {"id 9", "9", std::nullopt, "", 1, 9},
      {"id 9 beats the index", "9", "2", "", 1, 9},
      {"unknown id 4", "4", std::nullopt, "", 0, 5},
      {"unknown id 4 beats the index", "4", "2", "", 0, 5},
      {"id abc reads as 0, none has it", "abc", std::nullopt, "", 0, 5},
      {"id abc reads as 0", "abc", std::nullopt,
       R"({"id":5,"key":"a","label":"A","order":["tld"]},)"
       R"({"id":0,"key":"z","label":"Z","order":["tld"]})",
       1, 0},
      {"id with a tail", "9x", std::nullopt, "", 1, 9},
      {"empty id, index 2", "", "2", "", 2, 2},
      {"no id, index 2", std::nullopt, "2", "", 2, 2},
      {"index 3 of three", std::nullopt, "3", "", 0, 5},
      {"index -1", std::nullopt, "-1", "", 0, 5},
      {"index x", std::nullopt, "x", "", 0, 5},
      {"index 7 of five", std::nullopt, "7",
       R"({"id":10,"key":"a","label":"A","order":["tld"]},)"
       R"({"id":11,"key":"b","label":"B","order":["tld"]},)"
       R"({"id":12,"key":"c","label":"C","order":["tld"]},)"
       R"({"id":13,"key":"d","label":"D","order":["tld"]},)"
       R"({"id":14,"key":"e","label":"E","order":["tld"]})",
       0, 10},
      {"empty index", std::nullopt, "", "", 0, 5},
      {"nothing saved", std::nullopt, std::nullopt, "", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(appDir_ + "rulepack.json", RulePackJson(c.modes));
    std::string ini;
    if (c.modeId) ini += "CountryModeId=" + *c.modeId + "\n";
    if (c.mode) ini += "CountryMode=" + *c.mode + "\n";
    WriteIni(ini);
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(host_->ComboGetCurSel(kIdModeList), c.item);
    EXPECT_EQ(logic_->run()->modeId(), c.runModeId);
    EXPECT_EQ(logic_->modeIds().at(static_cast<size_t>(c.item)), c.runModeId);
  }
}

TEST_F(DialogLogicTest, CloseWritesTheThreeKeysInOrder) {
  ASSERT_TRUE(StartUp());
  host_->control(kIdModeList).selection = 1;
  host_->control(kIdThreadCount).text = "8";
  logic_->OnClose();
  EXPECT_EQ(ReadFile(IniPath()),
            "[Velmora]\nCountryModeId=9\nThreadCount=8\nCountryMode=1\n");
  EXPECT_EQ(host_->endResult(), kDialogCancel);
  EXPECT_EQ(logic_->run(), nullptr);

  // The next session starts where this one ended.
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(host_->GetItemText(kIdThreadCount), "8");
  EXPECT_EQ(host_->ComboGetCurSel(kIdModeList), 1);
  EXPECT_EQ(logic_->run()->modeId(), 9);
}

TEST_F(DialogLogicTest, CloseWithoutSelectionKeepsTheSavedModeId) {
  WriteIni("CountryModeId=2\nThreadCount=4\nCountryMode=2\n");
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(host_->ComboGetCurSel(kIdModeList), 2);
  host_->control(kIdModeList).selection = -1;
  host_->control(kIdThreadCount).text = "";
  logic_->OnClose();
  EXPECT_EQ(ReadFile(IniPath()),
            "[Velmora]\nCountryModeId=2\nThreadCount=\nCountryMode=-1\n");

  // An empty thread count comes back empty, and starting with it is
  // refused by the run.
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(host_->GetItemText(kIdThreadCount), "");
  EXPECT_EQ(host_->ComboGetCurSel(kIdModeList), 2);
  ChooseList(WriteList("a@b.de\n"));
  logic_->OnStartPause();
  EXPECT_EQ(host_->messages(),
            (std::vector<std::string>{"Thread count must be more than 0!"}));
}

TEST_F(DialogLogicTest, FirstStartShowsDefaults) {
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(host_->GetItemText(kIdThreadCount), "10");
  EXPECT_EQ(host_->ComboGetCurSel(kIdModeList), 0);
  EXPECT_EQ(host_->statusText(0), "Ready");
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Start");
  EXPECT_FALSE(host_->control(kIdStop).enabled);
}

TEST_F(DialogLogicTest, RestoredThreadCountIsShownAsSaved) {
  struct Case {
    const char* stored;
    const char* shown;
  } const cases[] = {{"abc", "abc"}, {"", ""}, {"1#newline#2", "1\r\n2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteIni(std::string("ThreadCount=") + c.stored + "\n");
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(host_->GetItemText(kIdThreadCount), c.shown);
    logic_->OnClose();
    EXPECT_EQ(ReadFile(IniPath()), std::string("[Velmora]\nThreadCount=") +
                                       c.stored +
                                       "\nCountryModeId=5\nCountryMode=0\n");
  }
}

TEST_F(DialogLogicTest, TableAndStatusLineScaleWithTheScreen) {
  struct Case {
    ScreenDpi dpi;
    const char* table;
    const char* statusLine;
  } const cases[] = {
      {{96, 96},
       "SetUpTable(Country:200,Count:125,Percent:125)",
       "SetUpStatusLine(20;0:80,1:100,2:80*)"},
      {{120, 120},
       "SetUpTable(Country:250,Count:156,Percent:156)",
       "SetUpStatusLine(25;0:100,1:125,2:100*)"},
      {{144, 144},
       "SetUpTable(Country:300,Count:187,Percent:187)",
       "SetUpStatusLine(30;0:120,1:150,2:120*)"},
      // Widths follow the horizontal resolution, the height the vertical.
      {{144, 120},
       "SetUpTable(Country:300,Count:187,Percent:187)",
       "SetUpStatusLine(25;0:120,1:150,2:120*)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(StartUp(c.dpi));
    EXPECT_EQ(host_->CallsStartingWith("SetUpTable"),
              (std::vector<std::string>{c.table}));
    EXPECT_EQ(host_->CallsStartingWith("SetUpStatusLine"),
              (std::vector<std::string>{c.statusLine}));
  }
}

TEST(ScreenScaleTest, TruncatesAndIsAskedOncePerProcess) {
  struct Case {
    int at96, dpi, scaled;
  } const cases[] = {{200, 96, 200}, {125, 120, 156}, {125, 144, 187},
                     {20, 144, 30},  {1, 95, 0},      {80, 72, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToDpi(c.at96, c.dpi), c.scaled);
  }

  FakeDialogHost first;
  first.SetDpi(ScreenDpi{120, 144});
  FakeDialogHost second;
  second.SetDpi(ScreenDpi{96, 96});
  const ScreenDpi a = ProcessScreenDpi(first);
  const ScreenDpi b = ProcessScreenDpi(second);
  EXPECT_EQ(a.x, 120);
  EXPECT_EQ(a.y, 144);
  EXPECT_EQ(b.x, 120);
  EXPECT_EQ(b.y, 144);
  EXPECT_EQ(first.dpiQueries(), 1);
  EXPECT_EQ(second.dpiQueries(), 0);
}

TEST_F(DialogLogicTest, MailListSelection) {
  ASSERT_TRUE(StartUp());
  const std::string first = WriteList("a@b.de\n");
  ChooseList(first);
  ASSERT_EQ(host_->openFileRequests().size(), 1u);
  const OpenFileRequest& request = host_->openFileRequests()[0];
  EXPECT_EQ(request.title, "Select Mail List File");
  EXPECT_EQ(request.initialDirectory, "");  // no list chosen before
  EXPECT_EQ(request.filterName, "Text File(*.txt)");
  EXPECT_EQ(request.filterPattern, "*.txt");
  EXPECT_EQ(request.defaultExtension, "txt");
  EXPECT_TRUE(request.fileMustExist);
  EXPECT_TRUE(request.pathMustExist);
  EXPECT_EQ(logic_->run()->mailListPath(), first);

  // Cancelling, or a file that is gone, changes nothing.
  host_->AnswerOpenFile(std::nullopt);
  logic_->OnSelectMailList();
  ChooseList(root_.dir() + "no-such-list.txt");
  EXPECT_EQ(logic_->run()->mailListPath(), first);
  EXPECT_EQ(host_->control(kIdSelectList).toolTip, first);
}

// The chooser hands out paths of any length: each is taken, shown in the
// button's tip, and its folder remembered whole for the next time. (A path
// the system cannot open is Start's to refuse, with the reason.)
TEST_F(DialogLogicTest, ListPathsOfAnyLengthAreTaken) {
  ASSERT_TRUE(StartUp());
  const std::string name = "list.txt";
  for (const size_t length : {255u, 256u, 300u, 1000u}) {
    SCOPED_TRACE(length);
    ASSERT_GT(length, root_.dir().size() + name.size() + 1);
    const std::string folder =
        root_.dir() +
        std::string(length - root_.dir().size() - name.size() - 1, 'd') +
        platform::kPathSeparator;
    const std::string path = folder + name;
    ASSERT_EQ(path.size(), length);
    host_->AddExistingPath(path);
    ChooseList(path);
    EXPECT_EQ(logic_->run()->mailListPath(), path);
    EXPECT_EQ(host_->control(kIdSelectList).toolTip, path);
    EXPECT_EQ(SettingsFile(appDir_, "Velmora")
                  .ProfileValue("MailListFolder", "", "", 32768, false),
              folder);
  }
}

// The chooser opens where the last list was chosen, in this session or an
// earlier one, and the button's tip names the list chosen.
TEST_F(DialogLogicTest, TheChooserOpensInTheFolderOfTheLastList) {
  ASSERT_TRUE(StartUp());
  std::filesystem::create_directories(root_.dir() + "lists");
  const std::string list = root_.dir() + "lists/march.txt";
  WriteFile(list, "a@b.de\n");
  ChooseList(list);
  EXPECT_EQ(host_->control(kIdSelectList).toolTip, list);
  EXPECT_EQ(host_->CallsStartingWith("SetItemToolTip"),
            std::vector<std::string>{"SetItemToolTip(1001," + list + ")"});
  host_->AnswerOpenFile(std::nullopt);
  logic_->OnSelectMailList();
  EXPECT_EQ(host_->openFileRequests().back().initialDirectory,
            root_.dir() + "lists/");
  // A cancel leaves the tip alone.
  EXPECT_EQ(host_->control(kIdSelectList).toolTip, list);

  // Kept in the settings file for the next session, even one that ends
  // without closing the window.
  EXPECT_EQ(ReadFile(IniPath()),
            "[Velmora]\nMailListFolder=" + root_.dir() + "lists/\n");
  ASSERT_TRUE(StartUp());
  host_->AnswerOpenFile(std::nullopt);
  logic_->OnSelectMailList();
  EXPECT_EQ(host_->openFileRequests().back().initialDirectory,
            root_.dir() + "lists/");
  EXPECT_EQ(host_->control(kIdSelectList).toolTip, "") << "nothing chosen yet";

  // A folder that has gone leaves the choice to the system.
  std::filesystem::remove_all(root_.dir() + "lists");
  host_->AnswerOpenFile(std::nullopt);
  logic_->OnSelectMailList();
  EXPECT_EQ(host_->openFileRequests().back().initialDirectory, "");
}

// A list that went away (or was replaced) between its choice and Start is
// refused with a message naming it, instead of a run over nothing that ends
// as if it had succeeded.
TEST_F(DialogLogicTest, AListThatCannotBeOpenedAtStartIsNamed) {
  WriteIni("CountryModeId=9\nLineDelayMs=0\n");
  ASSERT_TRUE(StartUp());
  const std::string path = WriteList("a@b.de\n");
  ChooseList(path);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
  } const cases[] = {
      {"removed", [&] { std::filesystem::remove(path); },
       "The mail list file \"" + path + "\" does not exist!"},
      {"a folder now", [&] { std::filesystem::create_directory(path); },
       "The mail list file \"" + path + "\" is a folder, not a file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.make();
    host_->ClearCalls();
    logic_->OnStartPause();
    EXPECT_EQ(host_->messages().back(), c.message);
    EXPECT_FALSE(logic_->run()->running());
    EXPECT_FALSE(logic_->run()->ThreadsAlive());
    EXPECT_EQ(host_->statusText(0), "Ready");
    EXPECT_EQ(host_->GetItemText(kIdStartPause), "Start");
    EXPECT_FALSE(std::filesystem::exists(appDir_ + "Result"));
  }
}

// The window says what the command line says of a list that is not what
// it seems: a UTF-16 list is refused at Start, before anything is made;
// lines too long or holding a NUL byte are left out, each said in a
// message box when the run ends.
TEST_F(DialogLogicTest, ListsThatAreNotWhatTheySeemAreShownInMessageBoxes) {
  using namespace std::string_literals;
  WriteIni("CountryModeId=9\nLineDelayMs=0\n");
  ASSERT_TRUE(StartUp());
  const std::string path = WriteList("\xFF\xFE" "a\0@\0b\0.\0d\0e\0"s);
  ChooseList(path);
  logic_->OnStartPause();
  EXPECT_EQ(host_->messages(),
            (std::vector<std::string>{
                "The mail list file \"" + path +
                "\" is UTF-16 text (it begins with a UTF-16 byte-order "
                "mark), which Velmora cannot read. Save it as UTF-8 or ANSI "
                "text!"}));
  EXPECT_FALSE(logic_->run()->ThreadsAlive());
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Start");
  EXPECT_FALSE(std::filesystem::exists(appDir_ + "Result"));

  ChooseList(WriteList("a@b.fr\r" + std::string(2 << 20, 'x') +
                       "@b.fr\rn\0ul@b.fr\rc@d.fr\r"s));
  logic_->OnStartPause();
  ASSERT_TRUE(RunToEnd());
  // In either order: the workers take the two lines at once.
  const std::string france = ReadFile(appDir_ + "Result/France.txt");
  EXPECT_TRUE(france == "a@b.fr\r\nc@d.fr\r\n" ||
              france == "c@d.fr\r\na@b.fr\r\n")
      << france;
  const std::vector<std::string>& messages = host_->messages();
  EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
            (std::vector<std::string>{
                "1 line longer than 1 MiB was left out.",
                "1 line holding a NUL byte was left out, as lines without "
                "an address are."}));
}

TEST_F(DialogLogicTest, ButtonsDriveARun) {
  WriteIni("CountryModeId=9\nLineDelayMs=0\n");
  ASSERT_TRUE(StartUp());

  logic_->OnStartPause();
  EXPECT_EQ(host_->messages(),
            (std::vector<std::string>{"Please select the mail list file!"}));

  // The last line counts: once it is counted the queue is empty.
  std::string list = "not an address\n";
  for (int i = 0; i < 30; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  list += "a@b.fr\nc@d.example\n";
  ChooseList(WriteList(list));

  const char* const kNotAbove0 = "Thread count must be more than 0!";
  const char* const kTooMany = "Thread count must not be more than 1000!";
  struct Refusal {
    const char* threads;
    const char* message;
  } const refusals[] = {
      {"0", kNotAbove0},      {"-2", kNotAbove0},
      {"abc", kNotAbove0},    {"4x", kNotAbove0},
      {"", kNotAbove0},       {"1001", kTooMany},
      {"99999999", kTooMany}, {"99999999999999", kTooMany},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.threads);
    host_->control(kIdThreadCount).text = r.threads;
    logic_->OnStartPause();
    EXPECT_EQ(host_->messages().back(), r.message);
    EXPECT_FALSE(logic_->run()->running());
    EXPECT_FALSE(logic_->run()->ThreadsAlive());
  }

  host_->control(kIdThreadCount).text = "3";
  logic_->OnStartPause();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Start");
  EXPECT_FALSE(host_->control(kIdStop).enabled);
  EXPECT_EQ(host_->statusText(1), "0 Thread");
  EXPECT_EQ(host_->statusText(2), "Loaded: 33, Cached: 0, Checked: 32");
  const RunViewModel& model = logic_->model();
  ASSERT_EQ(model.RowCount(), 3u);
  EXPECT_EQ(host_->tableRowCount(), 3u);
  std::map<std::string, std::string> counts;
  for (size_t i = 0; i < model.RowCount(); ++i) {
    counts[model.CellText(i, 0)] =
        model.CellText(i, 1) + " " + model.CellText(i, 2);
  }
  EXPECT_EQ(counts, (std::map<std::string, std::string>{{"Germany", "30 93.8%"},
                                                        {"France", "1 3.1%"},
                                                        {"Others", "1 3.1%"}}));
  EXPECT_EQ(logic_->run()->modeId(), 9);
  const std::string result = appDir_ + "Result/";
  EXPECT_EQ(ReadFile(result + "France.txt"), "a@b.fr\r\n");
}

// An installed copy: the results go to the user's folder, and the user is
// told where once the run has ended, after what the run had to say.
TEST_F(DialogLogicTest, ResultsElsewhereAreNamedWhenTheRunEnds) {
  const char sep = platform::kPathSeparator;
  resultsFolder_ = root_.dir() + "mine" + sep;
  std::filesystem::create_directories(resultsFolder_);
  sayWhereResultsGo_ = true;
  WriteIni("LineDelayMs=0\n");
  ASSERT_TRUE(StartUp());
  ChooseList(WriteList("a@b.fr\nc@d.example\n"));
  logic_->OnStartPause();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(ReadFile(resultsFolder_ + "Result/France.txt"), "a@b.fr\r\n");
  EXPECT_FALSE(std::filesystem::exists(appDir_ + "Result"));
  EXPECT_EQ(host_->messages(),
            (std::vector<std::string>{"The result files are in " +
                                      resultsFolder_ + "Result" + sep}));

  // A run that sorted nothing made no files to look for.
  ChooseList(WriteList("not an address\n"));
  logic_->OnStartPause();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(host_->messages().size(), 1u);
}

TEST_F(DialogLogicTest, PauseResumeAndStopThroughTheButtons) {
  // One worker at 20 lines a second: long enough to catch it running.
  WriteIni("CountryModeId=9\nLineDelayMs=50\n");
  ASSERT_TRUE(StartUp());
  std::string list;
  for (int i = 0; i < 2000; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  ChooseList(WriteList(list));
  host_->control(kIdThreadCount).text = "1";

  logic_->OnStartPause();
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Pause");
  ASSERT_TRUE(PumpUntil([this] {
    return host_->statusText(0) == "Running..." &&
           host_->control(kIdStop).enabled && logic_->model().RowCount() == 1;
  }));

  logic_->OnStartPause();
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Resume");
  EXPECT_EQ(host_->statusText(0), "paused");
  EXPECT_TRUE(logic_->run()->paused());

  logic_->OnStartPause();
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Pause");
  EXPECT_EQ(host_->statusText(0), "running...");

  logic_->OnStop();
  EXPECT_FALSE(host_->control(kIdStop).enabled);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Start");
  const std::string count = logic_->model().CellText(0, 1);
  EXPECT_LT(std::stoi(count), 2000);
  EXPECT_GT(std::stoi(count), 0);
}

// Start on a list with a run already in the result directories asks what
// to do: an unfinished run is continued (Yes), sorted again whole (No) or
// left alone (Cancel); after a finished one, the list is sorted again only
// on Yes. Only Yes to "sort it again?" or No to "continue it?" ever puts a
// line in its file twice.
TEST_F(DialogLogicTest, StartAsksWhatToDoWithAnEarlierRunOfTheList) {
  // One worker at 50 lines a second: slow enough to stop it part-way.
  WriteIni("CountryModeId=9\nLineDelayMs=20\n");
  ASSERT_TRUE(StartUp());
  std::vector<std::string> lines;
  std::string list;
  for (int i = 0; i < 300; ++i) {
    lines.push_back("u" + std::to_string(i) + "@x.de");
    list += lines.back() + "\n";
  }
  ChooseList(WriteList(list));
  const std::string directory =
      appDir_ + "Result" + platform::kPathSeparator;
  const std::string file = directory + "Germany.txt";
  const auto records = [&file] {
    std::vector<std::string> got = testing::SplitRecords(ReadFile(file));
    std::sort(got.begin(), got.end());
    return got;
  };
  // Starts one worker and stops it once it has written a few lines.
  const auto startAndStopPartWay = [this] {
    host_->control(kIdThreadCount).text = "1";
    logic_->OnStartPause();
    // The table, not the run's counters: a worker waits on this thread
    // while it holds the lock they are read under.
    ASSERT_TRUE(PumpUntil([this] {
      return logic_->model().RowCount() == 1 &&
             std::atoi(logic_->model().CellText(0, 1).c_str()) >= 5;
    }));
    logic_->OnStop();
    ASSERT_TRUE(RunToEnd());
  };
  const auto unfinishedQuestion = [&directory](size_t done) {
    return "An unfinished run of this list is in " + directory + " (" +
           std::to_string(done) + " of 300 lines sorted). Continue it?";
  };
  const std::string finishedQuestion = "A finished run of this list is in " +
                                       directory +
                                       " (300 lines sorted). Sort it again?";

  startAndStopPartWay();
  const std::vector<std::string> firstPart = records();
  ASSERT_LT(firstPart.size(), lines.size());

  // Cancel: nothing starts, nothing is written.
  host_->AnswerQuestion(Answer::kCancel);
  logic_->OnStartPause();
  EXPECT_EQ(host_->questions(),
            std::vector<std::string>{unfinishedQuestion(firstPart.size())});
  EXPECT_FALSE(logic_->run()->ThreadsAlive());
  EXPECT_EQ(records(), firstPart);

  // Yes: the rest of the list, and the table counts the whole run.
  host_->control(kIdThreadCount).text = "8";
  host_->AnswerQuestion(Answer::kYes);
  logic_->OnStartPause();
  ASSERT_TRUE(RunToEnd());
  std::vector<std::string> once = lines;
  std::sort(once.begin(), once.end());
  EXPECT_EQ(records(), once);
  ASSERT_EQ(logic_->model().RowCount(), 1u);
  EXPECT_EQ(logic_->model().CellText(0, 1), "300");

  // After the finished run, No (and closing the box) leaves the files be.
  host_->ClearCalls();
  logic_->OnStartPause();
  EXPECT_EQ(host_->questions().back(), finishedQuestion);
  EXPECT_EQ(host_->CallsStartingWith("AskQuestion").size(), 1u);
  EXPECT_FALSE(logic_->run()->ThreadsAlive());
  EXPECT_EQ(records(), once);

  // Yes sorts it again beside what is there; stopped part-way, it is the
  // unfinished run the next Start asks about, and No sorts the whole list
  // once more, leaving the stopped run behind for good.
  host_->AnswerQuestion(Answer::kYes);
  startAndStopPartWay();
  const size_t stoppedPart = records().size() - lines.size();
  ASSERT_LT(stoppedPart, lines.size());
  host_->AnswerQuestion(Answer::kNo);
  host_->control(kIdThreadCount).text = "8";
  logic_->OnStartPause();
  EXPECT_EQ(host_->questions().back(), unfinishedQuestion(stoppedPart));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(records().size(), 2 * lines.size() + stoppedPart);
  logic_->OnStartPause();
  EXPECT_EQ(host_->questions().back(), finishedQuestion);
  EXPECT_FALSE(logic_->run()->ThreadsAlive());
  EXPECT_EQ(records().size(), 2 * lines.size() + stoppedPart);
}

// The list chosen by another name of its file (a hard link) is the list
// of the run there; and records of that run another program took away
// since are said, in the command line's words, before the question.
TEST_F(DialogLogicTest, StartKnowsTheListByItsFileAndSaysWhatItsRunLost) {
  WriteIni("CountryModeId=9\nLineDelayMs=20\n");
  ASSERT_TRUE(StartUp());
  std::string list;
  for (int i = 0; i < 300; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  ChooseList(WriteList(list));
  const std::string directory = appDir_ + "Result" + platform::kPathSeparator;
  host_->control(kIdThreadCount).text = "1";
  logic_->OnStartPause();
  ASSERT_TRUE(PumpUntil([this] {
    return logic_->model().RowCount() == 1 &&
           std::atoi(logic_->model().CellText(0, 1).c_str()) >= 5;
  }));
  logic_->OnStop();
  ASSERT_TRUE(RunToEnd());
  const size_t written =
      testing::SplitRecords(ReadFile(directory + "Germany.txt")).size();
  const std::string sorted = "An unfinished run of this list is in " +
                             directory + " (" + std::to_string(written) +
                             " of 300 lines sorted).";

  const std::string other = root_.dir() + "same list.txt";
  std::error_code error;
  std::filesystem::create_hard_link(root_.dir() + "list.txt", other, error);
  ASSERT_FALSE(error) << error.message();
  ChooseList(other);
  host_->AnswerQuestion(Answer::kCancel);
  logic_->OnStartPause();
  std::filesystem::remove(directory + "Germany.txt");
  logic_->OnStartPause();
  EXPECT_EQ(host_->questions(),
            (std::vector<std::string>{
                sorted + " Continue it?",
                sorted + "\n" + std::to_string(written) +
                    " records of that run are missing from its files: "
                    "another program removed or cut them short.\nContinue "
                    "it?"}));
  EXPECT_FALSE(logic_->run()->ThreadsAlive());
}

TEST_F(DialogLogicTest, ClosingDuringARunEndsItAndSaves) {
  WriteIni("CountryModeId=9\nLineDelayMs=0\n");
  ASSERT_TRUE(StartUp());
  std::string list;
  for (int i = 0; i < 200000; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  ChooseList(WriteList(list));
  host_->control(kIdThreadCount).text = "6";
  logic_->OnStartPause();
  ASSERT_TRUE(PumpUntil([this] { return logic_->model().RowCount() == 1; }));
  // Leave calls queued: the workers are waiting for this thread now.
  logic_->OnClose();
  EXPECT_EQ(logic_->run(), nullptr);
  EXPECT_EQ(host_->endResult(), kDialogCancel);
  EXPECT_EQ(ReadFile(IniPath()),
            "[Velmora]\nCountryModeId=9\nLineDelayMs=0\nMailListFolder=" +
                root_.dir() + "\nThreadCount=6\nCountryMode=1\n");
}

TEST_F(DialogLogicTest, ClosingWhilePausedEndsTheRun) {
  WriteIni("CountryModeId=9\nLineDelayMs=0\n");
  ASSERT_TRUE(StartUp());
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  ChooseList(WriteList(list));
  host_->control(kIdThreadCount).text = "4";
  logic_->OnStartPause();
  ASSERT_TRUE(PumpUntil([this] { return logic_->model().RowCount() == 1; }));
  logic_->OnStartPause();
  EXPECT_TRUE(logic_->run()->paused());
  logic_->OnClose();
  EXPECT_EQ(logic_->run(), nullptr);
}

TEST_F(DialogLogicTest, LinkFallsBackToMail) {
  ASSERT_TRUE(StartUp());
  host_->ClearCalls();
  logic_->OnLink();
  EXPECT_EQ(host_->calls(),
            (std::vector<std::string>{"OpenAddress(https://maker.example/)"}));

  host_->ClearCalls();
  host_->FailAddress("https://maker.example/");
  logic_->OnLink();
  EXPECT_EQ(host_->calls(), (std::vector<std::string>{
                                "OpenAddress(https://maker.example/)",
                                "OpenAddress(mailto:maker@maker.example)"}));

  // A failing fallback is not reported.
  host_->FailAddress("mailto:maker@maker.example");
  logic_->OnLink();
  EXPECT_TRUE(host_->messages().empty());
}

TEST_F(DialogLogicTest, ADnsClientThatCannotStartIsReportedOnce) {
  MakeLogic(ScreenDpi{96, 96},
            [](const dns::DnsClientOptions&,
               std::unique_ptr<dns::DnsClient>*) {
              return Status::Error("no DNS here");
            });
  ASSERT_TRUE(logic_->OnInitDialog());
  EXPECT_EQ(host_->messages(), (std::vector<std::string>{"no DNS here"}));
  EXPECT_NE(logic_->run(), nullptr);
}

TEST_F(DialogLogicTest, DnsSettingsReachTheClientAndBadOnesKeepTheDefaults) {
  struct Case {
    const char* ini;
    size_t inFlight;
    double rate;
  } const cases[] = {
      {"", dns::kDefaultDnsInFlight, 0},
      {"DnsInFlight=250\nDnsRate=40\n", 250, 40},
      {"DnsInFlight= 3000 \nDnsRate=0\n", 3000, 0},
      {"DnsInFlight=0\nDnsRate=-5\n", dns::kDefaultDnsInFlight, 0},
      {"DnsInFlight=99999\nDnsRate=fast\n", dns::kDefaultDnsInFlight, 0},
      // Read as --dns-in-flight and --dns-rate read their values: leading
      // zeros are no reason to refuse a number, a sign or a fraction is.
      {"DnsInFlight=0000000000250\nDnsRate=00000000040\n", 250, 40},
      {"DnsInFlight=+250\nDnsRate=2.5\n", dns::kDefaultDnsInFlight, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    dns::DnsClientOptions seen;
    MakeLogic(ScreenDpi{96, 96},
              [&seen](const dns::DnsClientOptions& options,
                      std::unique_ptr<dns::DnsClient>*) {
                seen = options;
                return Status::Ok();
              });
    ASSERT_TRUE(logic_->OnInitDialog());
    EXPECT_EQ(seen.inFlight, c.inFlight);
    EXPECT_EQ(seen.ratePerSecond, c.rate);
  }
}

TEST(MakerTest, LinkTextIsTheAddressWithoutScheme) {
  EXPECT_EQ(MakerLinkText("https://velmora.example/"), "velmora.example");
  EXPECT_EQ(MakerLinkText("http://velmora.example/about"),
            "velmora.example/about");
  EXPECT_EQ(MakerLinkText("velmora.example"), "velmora.example");
  const MakerAddresses built = BuiltInMaker();
  EXPECT_FALSE(built.url.empty());
  EXPECT_FALSE(built.mail.empty());
}

TEST(ParseTest, ThreadCountReadsASignedNumberOrZero) {
  struct Case {
    const char* text;
    int value;
  } const cases[] = {
      {"10", 10},
      {" 8 ", 8},
      {"-3", -3},
      {"+4", 4},
      {"abc", 0},
      {"4x", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", 2147483647},
      // Numbers too large for an int are still numbers: far too many.
      {"2147483648", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-99999999999", -2147483648},
      {"00000000000004", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseThreadCount(c.text), c.value);
  }
}

TEST(ParseTest, LineDelayIsANonNegativeNumber) {
  struct Case {
    const char* text;
    int ms;  // -1: not accepted, the default stays
  } const cases[] = {
      {"0", 0},
      {"50", 50},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-1", -1},
      {"abc", -1},
      {"", -1},
      {"12x", -1},
      {"1.5", -1},
      {"9999999999", -1},
      {"+7", -1},
      // The settings file has taken the blanks around a value away already
      // (DnsSettingsReachTheClientAndBadOnesKeepTheDefaults); blanks left
      // are quoted ones, part of the text, as --delay-ms would see them.
      {" 7 ", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto delay = ParseLineDelay(c.text);
    if (c.ms < 0) {
      EXPECT_FALSE(delay);
    } else {
      ASSERT_TRUE(delay);
      EXPECT_EQ(delay->count(), c.ms);
    }
  }
}

}  // namespace
}  // namespace velmora
