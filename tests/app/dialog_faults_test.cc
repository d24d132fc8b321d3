// The main dialog when parts fail under it, with real files and real
// faults: a run that could not write its records, a list cut short while
// it is read, an output file removed mid-run, a read-only application
// folder (a mount, and the same through a FaultyFileSystem), and a damaged
// settings file. The window shows what was lost in
// message boxes when the run ends, and never hangs or claims more.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_logic.h"
#include "dialog_fixture.h"
#include "engine/test_support.h"
#include "fake_dialog_host.h"
#include "platform/faulty_file_system.h"
#include "resolve/mmdb_fixtures.h"
#include "support/dns_test_server.h"
#include "support/fs_faults.h"
#include "support/long_list.h"

namespace velmora {
namespace {

using testing::FakeDialogHost;
using testing::ReadFile;
using testing::SplitRecords;
using testing::WriteFile;

constexpr char kReadFailed[] =
    "Reading the mail list failed; only the lines read before the error "
    "were sorted!";

// One TLD-only mode (id 9); `resultDir` is the result directory template.
std::string RulePackJson(const std::string& resultDir) {
  return R"({"schema":"rules/v1","defaults":{"result_dir":")" + resultDir +
         R"("},"entries":[)"
         R"({"name":"Germany","match":".de","file":"Germany.txt"},)"
         R"({"name":"France","match":".fr","file":"France.txt"},)"
         R"({"name":"Others","match":"","file":"Others.txt",)"
         R"("fallback":"no_mx"}],)"
         R"("modes":[{"id":9,"key":"t","label":"TLD only","order":["tld"]}]})";
}

// A start-up without a DNS client (the TLD-only mode asks none).
Status NoDnsClient(const dns::DnsClientOptions&,
                   std::unique_ptr<dns::DnsClient>*) {
  return Status::Ok();
}

class DialogFaultsTest : public testing::DialogFixture {
 protected:
  void SetUp() override {
    appDir_ = root_.dir() + "app/";
    std::filesystem::create_directories(appDir_);
    InstallAppFiles("Result");
  }

  void InstallAppFiles(const std::string& resultDir) {
    std::filesystem::copy_file(
        fixtures::CountryTestMmdb(), appDir_ + "Country.mmdb",
        std::filesystem::copy_options::overwrite_existing);
    WriteFile(appDir_ + "rulepack.json", RulePackJson(resultDir));
    WriteFile(IniPath(), "[Velmora]\nCountryModeId=9\nLineDelayMs=0\n");
  }

  std::string IniPath() const { return appDir_ + "Setting.ini"; }

  // A fresh dialog over the app folder, started up; by default without a
  // DNS client (the TLD-only mode asks none).
  bool StartUp(DialogLogic::DnsClientFactory dns = NoDnsClient,
               platform::FileSystem* fs = platform::RealFileSystem()) {
    logic_.reset();
    host_ = std::make_unique<FakeDialogHost>();
    dispatcher_ = std::make_unique<UiDispatcher>(loop_.Waker());
    DialogLogic::Options options{
        appDir_, SettingsFile(appDir_, "Velmora", fs),
        MakerAddresses{"https://maker.example/", "maker@maker.example"},
        [] {
          return ScreenDpi{96, 96};
        },
        std::move(dns),
        std::string(),
        false,
        std::string()};
    options.fs = fs;
    logic_ = std::make_unique<DialogLogic>(host_.get(), dispatcher_.get(),
                                           std::move(options));
    return logic_->OnInitDialog();
  }

  // A run and a close in an application folder that refuses every change,
  // reached through `fs`: start-up reads its files, the run cannot create
  // its result directory (one message box), and the close loses the
  // settings silently.
  void RunAndCloseInAReadOnlyAppFolder(platform::FileSystem* fs) {
    ASSERT_TRUE(StartUp(NoDnsClient, fs));
    Start("a@x.de\nb@y.fr\n");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(CountedInTable(), 2u);
    host_->control(kIdThreadCount).text = "7";
    logic_->OnClose();
    EXPECT_EQ(host_->messages(),
              std::vector<std::string>{
                  "2 records could not be written to the result directory!\n"
                  "Result directory: " +
                  appDir_ +
                  "Result/\n"
                  "First error: cannot create the directory: Read-only file "
                  "system"});
    EXPECT_EQ(host_->endResult(), std::optional<int>(kDialogCancel));
    EXPECT_EQ(ReadFile(IniPath()),
              "[Velmora]\nCountryModeId=9\nLineDelayMs=0\n");
  }

  // Picks `contents` as the mail list and presses Start with `threads`.
  std::string Start(const std::string& contents, const char* threads = "2") {
    const std::string path = root_.dir() + "list.txt";
    WriteFile(path, contents);
    host_->AnswerOpenFile(path);
    logic_->OnSelectMailList();
    host_->control(kIdThreadCount).text = threads;
    logic_->OnStartPause();
    return path;
  }

  uint64_t CountedInTable() const {
    uint64_t total = 0;
    const RunViewModel& model = logic_->model();
    for (size_t i = 0; i < model.RowCount(); ++i) {
      total += std::stoull(model.CellText(i, 1));
    }
    return total;
  }
};

// The result directory cannot be created: the run goes on, the table
// counts every line, and one message box says how many were not written,
// where, and why.
TEST_F(DialogFaultsTest, UnwrittenRecordsAreShownWhenTheRunEnds) {
  InstallAppFiles("missing\\\\Result");
  ASSERT_TRUE(StartUp());
  Start("a@x.de\nb@y.fr\nc@z.com\n");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CountedInTable(), 3u);
  EXPECT_EQ(host_->messages(),
            std::vector<std::string>{
                "3 records could not be written to the result directory!\n"
                "Result directory: " +
                appDir_ +
                "missing/Result/\n"
                "First error: cannot create the directory: No such file or "
                "directory"});
  EXPECT_EQ(host_->GetItemText(kIdStartPause), "Start");
}

// DNS never answers (nothing listens where the client asks): the lines go
// by their TLD, and one message box says how many were sorted so.
TEST_F(DialogFaultsTest, DomainsDnsNeverAnsweredAreShownWhenTheRunEnds) {
  InstallAppFiles("Result");
  std::string pack = RulePackJson("Result");
  pack.replace(pack.find(R"("order":["tld"])"), 15, R"("order":["mx","tld"])");
  WriteFile(appDir_ + "rulepack.json", pack);
  const uint16_t port = testing::UnusedPort();
  ASSERT_TRUE(StartUp(
      [port](const dns::DnsClientOptions& options,
             std::unique_ptr<dns::DnsClient>* client) {
        dns::DnsClientOptions refused = options;
        refused.servers = {"127.0.0.1:" + std::to_string(port)};
        return dns::NewDnsClient(refused, client);
      }));
  Start("a@x.de\nb@x.de\nc@y.fr\n");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CountedInTable(), 3u);
  EXPECT_EQ(host_->messages(),
            std::vector<std::string>{
                "DNS gave no answer for 2 domains, even after retries: their "
                "3 lines were sorted without it and may be under the wrong "
                "country or Others!"});
}

// The whole application folder is read-only, as an installed program's
// often is: start-up reads its files, a run cannot create its result
// directory (one message box), and the close loses the settings silently.
TEST_F(DialogFaultsTest, AReadOnlyApplicationFolder) {
  testing::TmpfsMount mount;
  if (!mount.Mount(appDir_, 4 << 20)) GTEST_SKIP() << mount.Error();
  InstallAppFiles("Result");
  ASSERT_TRUE(mount.RemountReadOnly()) << mount.Error();
  RunAndCloseInAReadOnlyAppFolder(platform::RealFileSystem());
}

// The same without a mount, so without root.
TEST_F(DialogFaultsTest, AnApplicationFolderThatRefusesChanges) {
  testing::FaultyFileSystem fs;
  fs.Refuse(appDir_, std::errc::read_only_file_system);
  RunAndCloseInAReadOnlyAppFolder(&fs);
}

// Another program cuts the list short while the run reads it: the lines
// before the cut are sorted and shown, and a message box says the reading
// failed. The list outgrows the queue, so the reader is still at work
// when the cut comes.
TEST_F(DialogFaultsTest, AListCutShortWhileReadIsReported) {
  ASSERT_TRUE(StartUp());
  const std::string path = Start(testing::LongList());
  ASSERT_TRUE(PumpUntil([&] { return testing::OwnOpenOffset(path) >= 0; }));
  const uint64_t cut = testing::kLongListCut;  // ahead of the reader, mid-line
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
  // A million lines, each journaled: several seconds, and minutes under
  // the thread sanitizer beside another test (its limit there is 240 s).
  ASSERT_TRUE(RunToEnd(std::chrono::seconds(220)));
  const size_t whole = cut / testing::kLongListLineBytes;
  EXPECT_EQ(CountedInTable(), (whole + 9) / 10);
  EXPECT_EQ(host_->messages(), std::vector<std::string>{kReadFailed});
}

// Another program moves a result file away mid-run: the records in it are
// gone from the result directory, and a message box says how many.
TEST_F(DialogFaultsTest, RecordsRemovedMidRunAreShownAsLost) {
  WriteFile(IniPath(), "[Velmora]\nCountryModeId=9\nLineDelayMs=5\n");
  ASSERT_TRUE(StartUp());
  std::string list;
  for (int i = 0; i < 300; ++i) list += "u" + std::to_string(i) + "@x.de\n";
  Start(list);
  const std::string germany = appDir_ + "Result/Germany.txt";
  ASSERT_TRUE(
      PumpUntil([&] { return SplitRecords(ReadFile(germany)).size() >= 20; }));
  const std::string aside = root_.dir() + "moved.txt";
  ASSERT_EQ(std::rename(germany.c_str(), aside.c_str()), 0);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CountedInTable(), 300u);
  const size_t moved = SplitRecords(ReadFile(aside)).size();
  EXPECT_EQ(moved + SplitRecords(ReadFile(germany)).size(), 300u);
  EXPECT_EQ(host_->messages(),
            std::vector<std::string>{
                std::to_string(moved) +
                " records written to the result directory were lost: another "
                "program removed or cut short an output file!"});
}

// A damaged settings file, or something else in its place, never stops the
// window: start-up shows the defaults, a close that cannot write says
// nothing, and a FIFO does not hold either up.
TEST_F(DialogFaultsTest, ADamagedSettingsFileGivesDefaults) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool writable;  // whether the close can save the settings there
  } const cases[] = {
      {"binary garbage",
       [](const std::string& p) {
         WriteFile(p, std::string("\0\xff[Velmora\n\x01=\x02\n", 15));
       },
       true},
      {"a megabyte of zero bytes",
       [](const std::string& p) { WriteFile(p, std::string(1 << 20, '\0')); },
       true},
      {"a folder",
       [](const std::string& p) { std::filesystem::create_directory(p); },
       false},
      {"a FIFO",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(IniPath());
    c.make(IniPath());
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(host_->GetItemText(kIdThreadCount), "10");
    EXPECT_EQ(host_->ComboGetCurSel(kIdModeList), 0);
    EXPECT_TRUE(host_->messages().empty());
    host_->control(kIdThreadCount).text = "4";
    logic_->OnClose();
    EXPECT_EQ(host_->endResult(), std::optional<int>(kDialogCancel));
    EXPECT_TRUE(host_->messages().empty());
    const SettingsFile settings(appDir_, "Velmora");
    EXPECT_EQ(settings.ProfileValue("ThreadCount", "", "10", kProfileBufferSize,
                                    false),
              c.writable ? "4" : "10");
  }
}

}  // namespace
}  // namespace velmora
