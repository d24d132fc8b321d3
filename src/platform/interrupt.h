// The user's request to stop a command-line program (Ctrl+C; on POSIX
// systems also SIGTERM), turned into a call on a thread of its own rather
// than ending the process, so that the program can finish what it holds.

#ifndef VELMORA_PLATFORM_INTERRUPT_H_
#define VELMORA_PLATFORM_INTERRUPT_H_

#include <functional>
#include <memory>

namespace velmora::platform {

class InterruptWatch {
 public:
  // From now until destruction every request calls `onInterrupt` (possibly
  // again for a second request). Make it before the process starts other
  // threads: on POSIX systems the signals are blocked in every thread
  // started afterwards, so that none of them is interrupted mid-line.
  // One watch at a time per process.
  explicit InterruptWatch(std::function<void()> onInterrupt);
  // Returns once no call of `onInterrupt` runs or will run. On POSIX
  // systems the signals stay blocked: a request arriving after the watch
  // is ignored instead of ending the process with its work done but its
  // exit status lost.
  ~InterruptWatch();

  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_INTERRUPT_H_
