// DialogLogic: what the main dialog does, apart from drawing it. It runs the
// start-up sequence (extraction warning, table, status line, country
// database, saved settings, title, rule pack, mode list), answers the
// buttons and the link, and runs the close sequence; it owns the dialog's
// country database, active rules, DNS client, resolver chain and its one
// SortRun. Everything it does to the window goes through DialogHost, so it
// runs under a recording fake in tests; the wxWidgets dialog (CVelmoraDlg)
// forwards its events here.
//
// Threads: every member runs on the UI thread, the thread that made the
// dispatcher. The run reports through a DispatchedRunView into the
// RunViewModel; the window pumps the dispatcher when woken and calls
// FlushView a few times a second to copy the model onto its controls. The
// UI thread never calls the run's lock-taking snapshots.
//
// Closing during a run: the close sequence closes the dispatcher (so the
// run's threads stop waiting for this thread), destroys the SortRun (which
// stops the run and joins its threads), and only then releases the country
// database and the DNS client that those threads use.

#ifndef VELMORA_APP_DIALOG_LOGIC_H_
#define VELMORA_APP_DIALOG_LOGIC_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "app/dispatched_run_view.h"
#include "app/maker.h"
#include "app/run_view_model.h"
#include "app/settings.h"
#include "app/ui_dispatcher.h"
#include "base/status.h"
#include "dns/dns_client.h"
#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "resolve/country_database.h"
#include "resolve/country_resolver.h"
#include "rules/rule_tables.h"

namespace velmora {

// Start-up messages.
constexpr char kArchiverWarning[] =
    "It's strongly recommanded to extract this software into a folder before "
    "you run it rather than running it on winrar directly!";
constexpr char kDatabaseMissing[] = "Country.mmdb file missed";

// The caption of the open-file dialog: the button's own text.
constexpr char kSelectListTitle[] = "Select Mail List File";

class DialogLogic {
 public:
  // Makes `*client`. A failure is shown once and the window goes on without
  // DNS; a null client without a failure is no DNS, and nothing is shown.
  using DnsClientFactory =
      std::function<Status(const dns::DnsClientOptions& options,
                           std::unique_ptr<dns::DnsClient>* client)>;

  struct Options {
    // The executable's directory, ending in the path separator: the data
    // files are read from it.
    std::string appDirectory;
    // The settings file (Setting.ini, the app's section): in appDirectory,
    // or in the user's own folder when appDirectory cannot be written.
    SettingsFile settings;
    MakerAddresses maker;
    // The screen's resolution; by default asked of the host once per
    // process (ProcessScreenDpi).
    std::function<ScreenDpi()> screenDpi;
    // The DNS client of the resolver chain, made with the options of the
    // settings file; by default over the system's resolver configuration.
    DnsClientFactory newDnsClient;
    // Where the result directories are made; appDirectory when empty.
    std::string resultsFolder;
    // Whether a run that sorted lines ends with a message naming its
    // result directory (when it is not beside the executable).
    bool sayWhereResultsGo = false;
    // The country database to open in place of Country.mmdb beside the
    // executable (the user's own, for an installed copy); empty for that
    // one. The title names it, since it is not the one shipped.
    std::string countryDatabase;
    // The files and folders the window and its runs use; it must outlive
    // the logic.
    platform::FileSystem* fs = platform::RealFileSystem();
  };

  // `host` and `dispatcher` must outlive the logic; the dispatcher's UI
  // thread is the calling thread.
  DialogLogic(DialogHost* host, UiDispatcher* dispatcher, Options options);
  // Ends a live run as the close sequence does (without saving anything).
  ~DialogLogic();

  DialogLogic(const DialogLogic&) = delete;
  DialogLogic& operator=(const DialogLogic&) = delete;

  // The start-up sequence. False when it ended the dialog (result 0).
  bool OnInitDialog();

  // Button 1001: pick the mail list, in a file chooser that opens in the
  // folder of the last list chosen (kept in Setting.ini as
  // "MailListFolder"); the button's tip shows the list chosen.
  void OnSelectMailList();
  // Button 1003: start a run, or pause or resume the running one.
  void OnStartPause();
  // Button 1004.
  void OnStop();
  // Static 1005.
  void OnLink();
  // The close message: ends the run, releases the database, saves the
  // settings and ends the dialog.
  void OnClose();

  // Runs the calls the run's threads are waiting on (when woken, and now
  // and then). True when calls are still coming and the window should call
  // again once its own pending events are done.
  bool PumpCalls();
  // Copies what changed in the model onto the controls.
  void FlushView();

  // What the window shows of the run; the table draws from it.
  const RunViewModel& model() const { return model_; }
  // Mode ids in the order of the mode list.
  const std::vector<int32_t>& modeIds() const { return modeIds_; }
  // The run, once start-up loaded the rules; null before and after close.
  const SortRun* run() const { return run_.get(); }

 private:
  // A message box, after the controls caught up with the model.
  void ShowMessage(const std::string& text);
  void WarnIfInArchiverFolder();
  void SetUpTable();
  void SetUpStatusLine();
  // The database start-up opens: the user's own, or Country.mmdb beside
  // the executable.
  std::string CountryDatabasePath() const;
  bool OpenCountryDatabase();
  void PutVersionInTitle();
  bool LoadRules();
  void SetUpRun();
  void FillModeList();
  // Stops waiting for the UI thread, then destroys the run and what its
  // threads use, in that order.
  void EndRun();
  // Start's run: when the chosen list has a run already, the user decides
  // whether to continue it, sort the list again, or do nothing.
  void StartOrContinue(int threads, std::optional<int32_t> selected);

  DialogHost* const host_;
  UiDispatcher* const dispatcher_;
  Options options_;

  RunViewModel model_;
  DispatchedRunView view_;

  std::unique_ptr<CountryDatabase> database_;
  ActiveRules rules_;
  std::unique_ptr<dns::DnsClient> dns_;
  std::unique_ptr<CountryResolver> resolver_;
  std::unique_ptr<SortRun> run_;
  std::vector<int32_t> modeIds_;
};

// The thread count field's text as a signed decimal number, as atoi reads
// it (LeadingInteger: blanks before it, a sign, beyond the range of int the
// nearer end of it), with nothing but blanks after it; 0 when it is not a
// number, which the run refuses.
int ParseThreadCount(const std::string& text);

// The "LineDelayMs" setting: a whole decimal number of milliseconds from 0
// to INT_MAX (ParseInteger); nothing for anything else.
std::optional<std::chrono::milliseconds> ParseLineDelay(
    const std::string& text);

// The "DnsInFlight" setting: questions on the wire at once, a whole
// decimal number from 1 to kMaxDnsInFlight, as --dns-in-flight takes it;
// nothing for anything else.
std::optional<size_t> ParseDnsInFlight(const std::string& text);

// The "DnsRate" setting: questions a second at most, a whole decimal number
// up to kMaxDnsRate (0: no cap), as --dns-rate takes it; nothing for
// anything else.
std::optional<double> ParseDnsRate(const std::string& text);

}  // namespace velmora

#endif  // VELMORA_APP_DIALOG_LOGIC_H_
