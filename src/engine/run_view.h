// The engine's view: everything a run reports goes through this interface,
// so the engine builds, runs and is tested without a window.
//
// The engine calls it from the thread that issues a command and from worker
// threads. Each call returns only after the view has applied it, so what the
// view shows follows the engine's order of events. Worker threads call it
// while holding statsLock or workersLock: an implementation must never wait
// for either lock.

#ifndef VELMORA_ENGINE_RUN_VIEW_H_
#define VELMORA_ENGINE_RUN_VIEW_H_

#include <string>

namespace velmora {

class RunView {
 public:
  virtual ~RunView() = default;

  // A modal message with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // Caption of the start/pause button: "Start", "Pause" or "Resume".
  virtual void SetStartText(const std::string& text) = 0;
  // Whether the stop button accepts clicks.
  virtual void EnableStop(bool on) = 0;
  // Status line part 0 (run state), 1 (worker threads) or 2 (progress).
  virtual void SetStatusText(int part, const std::string& text) = 0;
  // Per-country table: columns 0 "Country", 1 "Count", 2 "Percent".
  virtual void ClearRows() = 0;
  virtual void InsertRow(int index, const std::string& name) = 0;
  virtual void SetRowText(int index, int column, const std::string& text) = 0;
};

}  // namespace velmora

#endif  // VELMORA_ENGINE_RUN_VIEW_H_
