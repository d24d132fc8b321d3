// What the dialog's tests share: a scratch folder for the app folder and
// the lists, the dialog with its fake host and dispatcher, and a stand-in
// for the window's event loop that serves a run's view calls.

#ifndef VELMORA_TESTS_APP_DIALOG_FIXTURE_H_
#define VELMORA_TESTS_APP_DIALOG_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/dialog_logic.h"
#include "app/ui_dispatcher.h"
#include "fake_dialog_host.h"
#include "support/temp_dir.h"
#include "ui_loop.h"

namespace velmora::testing {

class DialogFixture : public ::testing::Test {
 protected:
  // Pumps the run's view calls, as the window's event loop does, until
  // `done` holds.
  bool PumpUntil(
      const std::function<bool()>& done,
      std::chrono::milliseconds patience = std::chrono::seconds(120)) {
    return loop_.PumpUntil(
        [this] {
          const bool more = logic_->PumpCalls();
          logic_->FlushView();
          return more;
        },
        done, patience);
  }

  // Serves the run until its threads have ended, then shows the rest.
  bool RunToEnd(
      std::chrono::milliseconds patience = std::chrono::seconds(120)) {
    const bool ended = PumpUntil(
        [this] { return !logic_->run()->ThreadsAlive(); }, patience);
    logic_->PumpCalls();
    logic_->FlushView();
    return ended;
  }

  UiLoop loop_;
  TempDir root_;
  std::string appDir_;
  std::unique_ptr<FakeDialogHost> host_;
  std::unique_ptr<UiDispatcher> dispatcher_;
  std::unique_ptr<DialogLogic> logic_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_APP_DIALOG_FIXTURE_H_
