#include "app/dispatched_run_view.h"

namespace velmora {

DispatchedRunView::DispatchedRunView(UiDispatcher* dispatcher, RunView* target)
    : dispatcher_(dispatcher), target_(target) {}

// The arguments live on the caller's stack until the call returns, which is
// after the UI thread ran it (or dropped it): capturing them by reference
// is safe and spares a copy per call.

void DispatchedRunView::ShowMessage(const std::string& text) {
  dispatcher_->Run([&] { target_->ShowMessage(text); });
}

void DispatchedRunView::SetStartText(const std::string& text) {
  dispatcher_->Run([&] { target_->SetStartText(text); });
}

void DispatchedRunView::EnableStop(bool on) {
  dispatcher_->Run([&] { target_->EnableStop(on); });
}

void DispatchedRunView::SetStatusText(int part, const std::string& text) {
  dispatcher_->Run([&] { target_->SetStatusText(part, text); });
}

void DispatchedRunView::ClearRows() {
  dispatcher_->Run([&] { target_->ClearRows(); });
}

void DispatchedRunView::InsertRow(int index, const std::string& name) {
  dispatcher_->Run([&] { target_->InsertRow(index, name); });
}

void DispatchedRunView::SetRowText(int index, int column,
                                   const std::string& text) {
  dispatcher_->Run([&] { target_->SetRowText(index, column, text); });
}

}  // namespace velmora
