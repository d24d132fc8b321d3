// Test doubles and helpers for the engine's tests: a table-driven resolver
// that can hold callers, a view that records every call, a scripted mail
// list reader; the file helpers, rules and waiting on a state are
// output/test_support.h, the scratch folder support/temp_dir.h.

#ifndef VELMORA_TESTS_ENGINE_TEST_SUPPORT_H_
#define VELMORA_TESTS_ENGINE_TEST_SUPPORT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/domain_resolver.h"
#include "engine/run_view.h"
#include "output/test_support.h"
#include "platform/file_system.h"
#include "rules/rule_tables.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// `path` written with "/" in tests, with the system's separator.
std::string NativePath(std::string path);
// Answers from a table (domain -> country; anything else finds nothing).
// Hold() makes callers wait inside ResolveCountry until Release lets them
// through, so a test can keep workers in the middle of a line.
class FakeResolver : public DomainResolver {
 public:
  explicit FakeResolver(std::map<std::string, std::string> table = {});

  using DomainResolver::ResolveCountry;
  std::string ResolveCountry(const std::string& domain, int32_t modeId,
                             ResolveNotes* notes) const override;

  void Hold();
  // Lets `count` held callers (present or future) through.
  void Release(int count);
  // Lets everyone through from now on.
  void ReleaseAll();

  // Calls that have entered ResolveCountry.
  int Entered() const { return entered_; }
  // Domains and mode ids asked, in order of entry (when recording).
  std::vector<std::string> Domains() const;
  std::vector<int32_t> ModeIds() const;
  void SetRecording(bool on) { recording_ = on; }

  // Domains (as written) whose resolution notes an answer DNS never gave.
  void SetUnanswered(std::set<std::string> domains) {
    unanswered_ = std::move(domains);
  }
  // Each answer stands `period` from when it is given (as a resolver whose
  // answers have that TTL says); by default none says how long.
  void SetReusableFor(std::chrono::steady_clock::duration period) {
    reusableFor_ = period;
  }
  // What StartLookAhead returns (by default nothing).
  void SetLookAhead(
      std::function<std::unique_ptr<LookAheadSession>(int32_t)> start) {
    lookAhead_ = std::move(start);
  }
  std::unique_ptr<LookAheadSession> StartLookAhead(
      int32_t modeId) const override {
    return lookAhead_ ? lookAhead_(modeId) : nullptr;
  }
  // What RunNotices gives.
  void SetNotices(std::vector<std::string> notices) {
    notices_ = std::move(notices);
  }
  std::vector<std::string> RunNotices(int32_t) const override {
    return notices_;
  }

 private:
  const std::map<std::string, std::string> table_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::atomic<bool> held_{false};
  mutable int passes_ = 0;
  mutable std::atomic<int> entered_{0};
  std::atomic<bool> recording_{true};
  mutable std::vector<std::string> domains_;
  mutable std::vector<int32_t> modeIds_;
  std::set<std::string> unanswered_;
  std::optional<std::chrono::steady_clock::duration> reusableFor_;
  std::function<std::unique_ptr<LookAheadSession>(int32_t)> lookAhead_;
  std::vector<std::string> notices_;
};

// Records every call in order as text ("SetStatusText(0,Running...)") and
// keeps the table and status texts as a window would show them.
class RecordingView : public RunView {
 public:
  struct Row {
    std::string name;
    std::string count;
    std::string percent;
  };

  void ShowMessage(const std::string& text) override;
  void SetStartText(const std::string& text) override;
  void EnableStop(bool on) override;
  void SetStatusText(int part, const std::string& text) override;
  void ClearRows() override;
  void InsertRow(int index, const std::string& name) override;
  void SetRowText(int index, int column, const std::string& text) override;

  // Whether calls are kept (the model is kept either way).
  void SetRecording(bool on);
  std::vector<std::string> Calls() const;
  // The recorded calls that begin with `prefix`, in order.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // Forgets the recorded calls and messages (the model stays).
  void ClearCalls();
  size_t CallCount() const;

  std::vector<Row> Rows() const;
  std::string Status(int part) const;
  std::string StartText() const;
  bool StopEnabled() const;
  std::vector<std::string> Messages() const;
  // Calls whose index or column was out of range (should stay 0).
  int BadCalls() const;

 private:
  void Record(const std::string& call);

  mutable std::mutex mutex_;
  bool recording_ = true;
  std::vector<std::string> calls_;
  size_t callCount_ = 0;
  std::vector<Row> rows_;
  std::string status_[3];
  std::string startText_;
  bool stopEnabled_ = false;
  std::vector<std::string> messages_;
  int badCalls_ = 0;
};

// A mail list served from memory. It can stop before a given line and
// wait there until released, and can fail after a given line, as a
// failing disk would.
class ScriptedList {
 public:
  explicit ScriptedList(std::vector<std::string> lines);

  // ReadLine waits before handing out line `index` until Release().
  void HoldBefore(size_t index);
  void Release();
  // Whether a ReadLine is waiting at the hold.
  bool Waiting() const;
  // ReadLine fails (Failed() true) instead of handing out line `index`;
  // with `cutShort`, it hands out the first half of that line as it fails,
  // as a read that breaks off in the middle of a line does.
  void FailAt(size_t index, bool cutShort = false);

  std::unique_ptr<platform::LineReader> Open();

 private:
  class Reader;

  const std::vector<std::string> lines_;
  uint64_t length_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t holdAt_ = SIZE_MAX;
  size_t failAt_ = SIZE_MAX;
  bool cutShort_ = false;
  bool released_ = false;
  bool waiting_ = false;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_ENGINE_TEST_SUPPORT_H_
