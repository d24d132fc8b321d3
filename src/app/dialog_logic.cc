#include "app/dialog_logic.h"

#include <climits>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/screen_scale.h"
#include "base/number_format.h"
#include "base/number_parse.h"
#include "base/status.h"
#include "base/text.h"
#include "base/version.h"
#include "engine/mail_list.h"
#include "output/missing_records.h"
#include "output/run_discovery.h"
#include "output/run_identity.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "rules/rule_pack.h"

namespace velmora {

namespace {

constexpr char kVersionMark[] = "#Ver#";
constexpr char kDatabaseFile[] = "Country.mmdb";
constexpr char kRulePackFile[] = "rulepack.json";
// The settings key of the folder the last list was chosen in.
constexpr char kListFolderKey[] = "MailListFolder";
// A folder is as long as the system lets a path be, not the 255 characters
// the window's own settings are read with.
constexpr int kListFolderBufferSize = 32768;

// Table columns and status panes, in pixels at 96 dpi.
struct ColumnAt96 {
  const char* header;
  int width;
};
constexpr ColumnAt96 kColumns[] = {
    {"Country", 200}, {"Count", 125}, {"Percent", 125}};
constexpr int kPaneWidths[] = {80, 100, 80};
constexpr int kStatusLineHeight = 20;

}  // namespace

int ParseThreadCount(const std::string& text) {
  size_t end = 0;
  const int count = LeadingInteger(text, &end);
  // "4x" is no number: the run then refuses 0 as it refuses "abc".
  return end > 0 && Trim(std::string_view(text).substr(end)).empty() ? count
                                                                     : 0;
}

std::optional<std::chrono::milliseconds> ParseLineDelay(
    const std::string& text) {
  const std::optional<int64_t> ms = ParseIntegerIn(text, 0, INT_MAX);
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

std::optional<size_t> ParseDnsInFlight(const std::string& text) {
  const std::optional<int64_t> count =
      ParseIntegerIn(text, 1, static_cast<int64_t>(dns::kMaxDnsInFlight));
  if (!count) return std::nullopt;
  return static_cast<size_t>(*count);
}

std::optional<double> ParseDnsRate(const std::string& text) {
  const std::optional<int64_t> rate =
      ParseIntegerIn(text, 0, static_cast<int64_t>(dns::kMaxDnsRate));
  if (!rate) return std::nullopt;
  return static_cast<double>(*rate);
}

DialogLogic::DialogLogic(DialogHost* host, UiDispatcher* dispatcher,
                         Options options)
    : host_(host),
      dispatcher_(dispatcher),
      options_(std::move(options)),
      model_([this](const std::string& text) { ShowMessage(text); }),
      view_(dispatcher, &model_) {
  if (!options_.screenDpi) {
    options_.screenDpi = [host] { return ProcessScreenDpi(*host); };
  }
  if (!options_.newDnsClient) {
    options_.newDnsClient = dns::NewDnsClient;
  }
}

DialogLogic::~DialogLogic() { EndRun(); }

void DialogLogic::ShowMessage(const std::string& text) {
  FlushView();
  host_->ShowMessageBox(text);
}

bool DialogLogic::OnInitDialog() {
  host_->SetAppIcon();
  WarnIfInArchiverFolder();
  SetUpTable();
  SetUpStatusLine();
  if (!OpenCountryDatabase()) return false;
  options_.settings.ProfileDialogState(host_, false);
  PutVersionInTitle();
  if (!LoadRules()) return false;
  SetUpRun();
  FillModeList();
  host_->EnableItem(kIdModeList, true);
  return true;
}

void DialogLogic::WarnIfInArchiverFolder() {
  const char sep = platform::kPathSeparator;
  const std::string archiverFolder =
      std::string(1, sep) + "temp" + sep + "rar$";
  if (AsciiLower(options_.appDirectory).find(archiverFolder) !=
      std::string::npos) {
    ShowMessage(kArchiverWarning);
  }
}

void DialogLogic::SetUpTable() {
  const ScreenDpi dpi = options_.screenDpi();
  std::vector<TableColumn> columns;
  for (const ColumnAt96& column : kColumns) {
    columns.push_back(
        TableColumn{column.header, ScaleToDpi(column.width, dpi.x)});
  }
  host_->SetUpTable(columns);
}

void DialogLogic::SetUpStatusLine() {
  const ScreenDpi dpi = options_.screenDpi();
  std::vector<StatusPane> panes;
  for (int i = 0; i < 3; ++i) {
    panes.push_back(StatusPane{i, ScaleToDpi(kPaneWidths[i], dpi.x), i == 2});
  }
  host_->SetUpStatusLine(ScaleToDpi(kStatusLineHeight, dpi.y), panes);
  model_.SetStatusText(0, "Ready");
  FlushView();
}

std::string DialogLogic::CountryDatabasePath() const {
  return options_.countryDatabase.empty()
             ? options_.appDirectory + kDatabaseFile
             : options_.countryDatabase;
}

bool DialogLogic::OpenCountryDatabase() {
  const std::string path = CountryDatabasePath();
  if (!host_->PathExists(path)) {
    ShowMessage(kDatabaseMissing);
    host_->EndDialog(kDialogEndedEarly);
    return false;
  }
  // Something exists but may be no database at all (a directory, a damaged
  // file): the open's own message, then the same early end as a missing
  // file. The open is the one expected failure that comes as an exception,
  // so that its "MmdbErrors" message is the one shown.
  std::string failure;
  try {
    database_ = std::make_unique<CountryDatabase>(path);
  } catch (const std::system_error& e) {
    failure = e.what();
  }
  if (!database_) {
    ShowMessage(failure);
    host_->EndDialog(kDialogEndedEarly);
    return false;
  }
  // A database the window cannot read still opens: the TLD steps work, and
  // the user learns once why the DNS steps find nothing.
  std::string warnings;
  for (const std::string& warning : LayoutWarnings(database_->layout(), path)) {
    warnings += (warnings.empty() ? "" : "\n") + warning;
  }
  if (!warnings.empty()) ShowMessage(warnings);
  return true;
}

void DialogLogic::PutVersionInTitle() {
  const std::string mark = kVersionMark;
  std::string title = host_->WindowTitle();
  size_t at = 0;
  bool changed = false;
  while ((at = title.find(mark, at)) != std::string::npos) {
    title.replace(at, mark.size(), kVersionText);
    at += sizeof kVersionText - 1;
    changed = true;
  }
  // Which data the window answers from, when it is not the file shipped
  // beside it.
  if (!options_.countryDatabase.empty()) {
    title += " - " + options_.countryDatabase;
    changed = true;
  }
  if (changed) host_->SetWindowTitle(title);
}

bool DialogLogic::LoadRules() {
  const std::string path = options_.appDirectory + kRulePackFile;
  if (const Status loaded = LoadRulePackFile(path, &rules_); !loaded.ok()) {
    // The loader's words, then which file they are about: "unterminated
    // string" alone leaves the user guessing.
    ShowMessage(loaded.message() + "\nFile: " + path);
    host_->EndDialog(kDialogEndedEarly);
    return false;
  }
  return true;
}

void DialogLogic::SetUpRun() {
  // Settings a user adds by hand; anything unreadable keeps the default.
  dns::DnsClientOptions dnsOptions;
  if (const std::optional<size_t> inFlight =
          ParseDnsInFlight(options_.settings.ProfileValue(
              "DnsInFlight", "", "", kProfileBufferSize, false))) {
    dnsOptions.inFlight = *inFlight;
  }
  if (const std::optional<double> rate =
          ParseDnsRate(options_.settings.ProfileValue(
              "DnsRate", "", "", kProfileBufferSize, false))) {
    dnsOptions.ratePerSecond = *rate;
  }
  // Without a DNS client the "mx" and "domain" steps find nothing; the
  // top-level domain still works, so the window stays useful.
  if (const Status made = options_.newDnsClient(dnsOptions, &dns_);
      !made.ok()) {
    dns_.reset();
    ShowMessage(made.message());
  }
  resolver_ =
      std::make_unique<CountryResolver>(&rules_, dns_.get(), database_.get());
  run_ = std::make_unique<SortRun>(&view_, resolver_.get(), &rules_,
                                   options_.resultsFolder.empty()
                                       ? options_.appDirectory
                                       : options_.resultsFolder);
  run_->SetFileSystem(options_.fs);
  run_->SetSayWhereResultsGo(options_.sayWhereResultsGo);
  const std::optional<std::chrono::milliseconds> delay =
      ParseLineDelay(options_.settings.ProfileValue("LineDelayMs", "", "",
                                                    kProfileBufferSize, false));
  if (delay) run_->SetLineDelay(*delay);
}

void DialogLogic::FillModeList() {
  host_->ComboResetContent(kIdModeList);
  modeIds_.clear();
  for (const RuleMode& mode : rules_.pack.modes) {
    host_->ComboAddString(kIdModeList, platform::Utf8ToAnsi(mode.label));
    modeIds_.push_back(mode.id);
  }

  const int count = static_cast<int>(modeIds_.size());
  int index = 0;
  const std::string savedId = options_.settings.ProfileValue(
      "CountryModeId", "", "", kProfileBufferSize, false);
  if (!savedId.empty()) {
    const std::string trimmed(Trim(savedId));
    const int wanted = trimmed.empty() ? -1 : LeadingInteger(trimmed);
    for (int i = 0; i < count; ++i) {
      if (modeIds_[static_cast<size_t>(i)] == wanted) {
        index = i;
        break;
      }
    }
  } else {
    const std::string trimmed(Trim(options_.settings.ProfileValue(
        "CountryMode", "", "", kProfileBufferSize, false)));
    if (!trimmed.empty()) {
      const int n = LeadingInteger(trimmed);
      index = n >= 0 && n < count ? n : 0;
    }
  }

  if (modeIds_.empty()) {
    run_->SetModeId(0);
    return;
  }
  host_->ComboSetCurSel(kIdModeList, index);
  run_->SetModeId(modeIds_[static_cast<size_t>(index)]);
}

void DialogLogic::OnSelectMailList() {
  if (!run_) return;
  OpenFileRequest request;
  request.title = kSelectListTitle;
  request.filterName = "Text File(*.txt)";
  request.filterPattern = "*.txt";
  request.defaultExtension = "txt";
  // Where the last list was chosen, as long as that folder is still there.
  const std::string folder = options_.settings.ProfileValue(
      kListFolderKey, "", "", kListFolderBufferSize, false);
  platform::FileInfo info;
  if (!folder.empty() && options_.fs->Stat(folder, &info).ok() &&
      info.kind == platform::FileKind::kDirectory) {
    request.initialDirectory = folder;
  }
  std::string path;
  if (!host_->ChooseOpenFile(request, &path)) return;
  // Taken whatever its length: the chooser has no fixed buffer, and a path
  // the system cannot open is refused by Start with the reason. The dialog
  // only hands out files that exist; one gone since is not taken.
  if (!host_->PathExists(path)) return;
  run_->SetMailListPath(path);
  host_->SetItemToolTip(kIdSelectList, path);
  // Windows takes '/' as well as '\\' in the path it hands out.
  size_t folderEnd = path.size();
  while (folderEnd > 0 && !platform::IsPathSeparator(path[folderEnd - 1])) {
    --folderEnd;
  }
  if (folderEnd > 0) {
    options_.settings.ProfileValue(kListFolderKey, path.substr(0, folderEnd),
                                   "", kProfileBufferSize, true);
  }
}

void DialogLogic::OnStartPause() {
  if (!run_) return;
  if (run_->running()) {
    run_->PauseOrResume();
  } else {
    std::optional<int32_t> selected;
    const int i = host_->ComboGetCurSel(kIdModeList);
    if (i >= 0 && static_cast<size_t>(i) < modeIds_.size()) {
      selected = modeIds_[static_cast<size_t>(i)];
    }
    StartOrContinue(ParseThreadCount(host_->GetItemText(kIdThreadCount)),
                    selected);
  }
  FlushView();
}

void DialogLogic::StartOrContinue(int threads,
                                  std::optional<int32_t> selected) {
  // Only the same list, unchanged, is the same work: a run of a list
  // edited since cannot be continued, and sorting it is no mistake.
  ListIdentity identity;
  if (!IdentifyList(options_.fs, run_->mailListPath(), &identity).ok()) {
    run_->Start(threads, selected);  // which says why the list is refused
    return;
  }
  std::vector<RunSummary> runs = run_->RunsOfList();
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [&identity](const RunSummary& earlier) {
                              return earlier.state.list != identity;
                            }),
             runs.end());
  // Records of that run another program took away since, on a line of
  // their own before the question: neither answer puts them back, and the
  // user should know before choosing.
  const auto missing = [this](const RunSummary& earlier) {
    const uint64_t count = CountMissingRecords(
        options_.fs, earlier.resultDirectory, earlier.state);
    return count == 0 ? std::string(" ")
                      : "\n" + MissingRecordsText(count) + "\n";
  };
  for (const RunSummary& earlier : runs) {
    if (earlier.state.state != RunState::kUnfinished) continue;
    const std::string question =
        "An unfinished run of this list is in " + earlier.resultDirectory +
        " (" + FormatInt(static_cast<int64_t>(earlier.settled)) + " of " +
        FormatInt(static_cast<int64_t>(
            LinesOfRun(options_.fs, earlier, run_->mailListPath()))) +
        " lines sorted)." + missing(earlier) + "Continue it?";
    switch (host_->AskQuestion(question, true)) {
      case Answer::kYes:
        run_->Resume(threads, earlier.statePath);
        return;
      case Answer::kNo:
        run_->Start(threads, selected);
        return;
      case Answer::kCancel:
        return;
    }
  }
  // A finished run only matters where this one would append to its files.
  const std::string directory = run_->ResultDirectoryNow();
  for (const RunSummary& earlier : runs) {
    if (earlier.state.state != RunState::kFinished ||
        earlier.resultDirectory != directory) {
      continue;
    }
    const std::string question =
        "A finished run of this list is in " + directory + " (" +
        FormatInt(static_cast<int64_t>(
            LinesOfRun(options_.fs, earlier, run_->mailListPath()))) +
        " lines sorted)." + missing(earlier) + "Sort it again?";
    if (host_->AskQuestion(question, false) != Answer::kYes) return;
    break;
  }
  run_->Start(threads, selected);
}

void DialogLogic::OnStop() {
  if (!run_) return;
  run_->Stop();
  FlushView();
}

void DialogLogic::OnLink() {
  // A failure of the fallback is not reported.
  if (!host_->OpenAddress(options_.maker.url)) {
    host_->OpenAddress("mailto:" + options_.maker.mail);
  }
}

void DialogLogic::OnClose() {
  EndRun();
  const int i = host_->ComboGetCurSel(kIdModeList);
  if (i >= 0 && static_cast<size_t>(i) < modeIds_.size()) {
    options_.settings.ProfileValue("CountryModeId",
                                   FormatInt(modeIds_[static_cast<size_t>(i)]),
                                   "", kProfileBufferSize, true);
  }
  options_.settings.ProfileDialogState(host_, true);
  host_->EndDialog(kDialogCancel);
}

void DialogLogic::EndRun() {
  dispatcher_->Close();
  run_.reset();
  resolver_.reset();
  dns_.reset();
  database_.reset();
}

bool DialogLogic::PumpCalls() { return dispatcher_->Pump().more; }

void DialogLogic::FlushView() {
  const RunViewModel::Changes changes = model_.TakeChanges();
  if (!changes.any()) return;
  if (changes.startText) {
    host_->SetItemText(kIdStartPause, model_.StartText());
  }
  if (changes.stopEnabled) host_->EnableItem(kIdStop, model_.StopEnabled());
  for (int part = 0; part < 3; ++part) {
    if (changes.status[static_cast<size_t>(part)]) {
      host_->SetStatusText(part, model_.StatusText(part));
    }
  }
  if (changes.rows) host_->SetTableRowCount(model_.RowCount());
}

}  // namespace velmora
