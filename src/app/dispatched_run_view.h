// DispatchedRunView: the RunView the window hands to its SortRun. Each call
// is passed through the UiDispatcher to the view that lives on the UI
// thread (the window's RunViewModel) and returns once that view applied it;
// calls made on the UI thread itself apply at once. The waiting never
// involves an engine lock, so workers that report under statsLock or
// workersLock only wait for the UI thread, which never waits for them.
//
// Once the dispatcher is closed, calls from other threads are dropped: the
// window closes it before it destroys the run, so the run's ending threads
// never wait for a UI thread that is busy joining them.

#ifndef VELMORA_APP_DISPATCHED_RUN_VIEW_H_
#define VELMORA_APP_DISPATCHED_RUN_VIEW_H_

#include <string>

#include "app/ui_dispatcher.h"
#include "engine/run_view.h"

namespace velmora {

class DispatchedRunView : public RunView {
 public:
  // Both must outlive the view; `target` is used on the UI thread only.
  DispatchedRunView(UiDispatcher* dispatcher, RunView* target);

  void ShowMessage(const std::string& text) override;
  void SetStartText(const std::string& text) override;
  void EnableStop(bool on) override;
  void SetStatusText(int part, const std::string& text) override;
  void ClearRows() override;
  void InsertRow(int index, const std::string& name) override;
  void SetRowText(int index, int column, const std::string& text) override;

 private:
  UiDispatcher* const dispatcher_;
  RunView* const target_;
};

}  // namespace velmora

#endif  // VELMORA_APP_DISPATCHED_RUN_VIEW_H_
