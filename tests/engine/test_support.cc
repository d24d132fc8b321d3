/*
 * Plays the parts around a run in a test: one double hands out mail lines, another answers which
 * country a domain belongs to, and a third takes the calls meant for a window. Each double has one
 * mutex for the state that the test's thread and the run's threads share. The resolver and the
 * list can also block a caller on a condition variable, so a test arranges the hold first, lets
 * the run reach it, looks at the state and then releases. Readers keep their own place in the list
 * but share its hold and failure settings.
 */
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/file_system.h"

namespace velmora::testing {

// The path comes in by value, so the replacement works on a private copy; where the separator is
// already "/", the text returns unchanged.
std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

FakeResolver::FakeResolver(std::map<std::string, std::string> table)
    : table_(std::move(table)) {}

std::string FakeResolver::ResolveCountry(const std::string& domain,
                                         int32_t modeId,
                                         ResolveNotes* notes) const {
  // The table, unanswered_ and reusableFor_ are read without the lock, so a test must set them
  // before callers arrive.
  if (notes != nullptr && unanswered_.count(domain) != 0) {
    notes->dnsUnanswered = true;
  }
  if (notes != nullptr && reusableFor_) {
    notes->reusableUntil = std::chrono::steady_clock::now() + *reusableFor_;
  }
  if (recording_) {
    std::lock_guard<std::mutex> lock(mutex_);
    domains_.push_back(domain);
    modeIds_.push_back(modeId);
  }
  // Counted after the recording above, so once Entered() gives n, the domains of those n calls are
  // already in Domains() if recording was on.
  ++entered_;
  // This first look skips the mutex when nothing is held; the wait tests held_ again under it.
  if (held_) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !held_ || passes_ > 0; });
    // A pass is spent only while the hold lasts. With three callers waiting, Release(2) wakes all
    // three: two take passes_ from 2 to 0 and the third goes back to waiting.
    if (held_) --passes_;
  }
  const auto found = table_.find(domain);
  const bool known = found != table_.end();
  if (notes != nullptr && notes->explain) {
    notes->step = known ? DecidingStep::kTld : DecidingStep::kNone;
    notes->detail = known ? "in the table" : "tld: not in the table";
  }
  return known ? found->second : std::string();
}

void FakeResolver::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
  // Passes left from an earlier Release would let callers slip through the new hold.
  passes_ = 0;
}

void FakeResolver::Release(int count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    passes_ += count;
  }
  changed_.notify_all();
}

void FakeResolver::ReleaseAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // held_ is atomic, yet it changes under the mutex: otherwise a caller could test it, miss the
    // notification and sleep on.
    held_ = false;
  }
  changed_.notify_all();
}

std::vector<std::string> FakeResolver::Domains() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return domains_;
}

std::vector<int32_t> FakeResolver::ModeIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modeIds_;
}

// Callers already hold mutex_, which is not recursive, so locking it here would deadlock. The
// count grows even with recording off, and ClearCalls leaves it alone.
void RecordingView::Record(const std::string& call) {
  ++callCount_;
  if (recording_) calls_.push_back(call);
}

void RecordingView::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record("ShowMessage(" + text + ")");
  messages_.push_back(text);
}

void RecordingView::SetStartText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record("SetStartText(" + text + ")");
  startText_ = text;
}

void RecordingView::EnableStop(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(on ? "EnableStop(1)" : "EnableStop(0)");
  stopEnabled_ = on;
}

void RecordingView::SetStatusText(int part, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record("SetStatusText(" + std::to_string(part) + "," + text + ")");
  // A call out of range is still recorded and counted, but leaves the texts as they were.
  if (part < 0 || part > 2) {
    ++badCalls_;
    return;
  }
  status_[part] = text;
}

void RecordingView::ClearRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  Record("ClearRows()");
  rows_.clear();
}

void RecordingView::InsertRow(int index, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record("InsertRow(" + std::to_string(index) + "," + name + ")");
  // An index equal to the row count appends: with three rows, 0 to 3 are accepted here, but only 0
  // to 2 in SetRowText.
  if (index < 0 || static_cast<size_t>(index) > rows_.size()) {
    ++badCalls_;
    return;
  }
  rows_.insert(rows_.begin() + index, Row{name, "", ""});
}

void RecordingView::SetRowText(int index, int column, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record("SetRowText(" + std::to_string(index) + "," + std::to_string(column) +
         "," + text + ")");
  // Column 0, the name, is refused because only InsertRow sets it.
  if (index < 0 || static_cast<size_t>(index) >= rows_.size() || column < 1 ||
      column > 2) {
    ++badCalls_;
    return;
  }
  (column == 1 ? rows_[index].count : rows_[index].percent) = text;
}

void RecordingView::SetRecording(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
}

std::vector<std::string> RecordingView::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingView::CallsStartingWith(
    const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> matching;
  for (const std::string& call : calls_) {
    if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
  }
  return matching;
}

void RecordingView::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  messages_.clear();
}

size_t RecordingView::CallCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callCount_;
}

std::vector<RecordingView::Row> RecordingView::Rows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

// `part` must be 0, 1 or 2, as it indexes status_ directly.
std::string RecordingView::Status(int part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_[part];
}

std::string RecordingView::StartText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startText_;
}

bool RecordingView::StopEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopEnabled_;
}

std::vector<std::string> RecordingView::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

int RecordingView::BadCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return badCalls_;
}

// Keeps a plain pointer to its list, which must therefore outlive it.
class ScriptedList::Reader : public platform::LineReader {
 public:
  static Status NoFile() {
    return Status::SystemError(
        std::make_error_code(std::errc::operation_not_supported), "no file");
  }

  explicit Reader(ScriptedList* list) : list_(list) {}

  uint64_t Length() const override { return list_->length_; }
  int64_t ModifiedNs() const override { return 0; }
  uint64_t Position() const override { return position_; }
  bool Failed() const override { return failed_; }
  // Looks at the coming line without moving on, and heeds neither a hold nor a failure set for
  // that line.
  std::string Peek(size_t size) override {
    if (failed_ || next_ >= list_->lines_.size()) return std::string();
    return list_->lines_[next_].substr(0, size);
  }
  // Gives the same size and time as Length() and ModifiedNs(), so the list never appears to have
  // changed.
  Status StatNow(platform::FileInfo* info) override {
    info->kind = platform::FileKind::kRegular;
    info->size = list_->length_;
    info->modifiedNs = 0;
    return Status::Ok();
  }
  // No file: a run of it keeps no journal, which would tell it by these.
  Status Id(platform::FileId*) override { return NoFile(); }
  Status ReadAt(uint64_t, size_t, std::string* bytes) override {
    bytes->clear();
    return NoFile();
  }

  Result ReadLine(size_t maxLength, std::string* line) override {
    line->clear();
    if (failed_ || next_ >= list_->lines_.size()) return Result::kEnd;
    {
      std::unique_lock<std::mutex> lock(list_->mutex_);
      // Failure is tested before the hold, so a line with both fails without waiting. failed_ then
      // stays set and later calls return kEnd.
      if (next_ == list_->failAt_) {
        failed_ = true;
        if (!list_->cutShort_) return Result::kEnd;
        const std::string& whole = list_->lines_[next_];
        *line = whole.substr(0, whole.size() / 2);
        position_ += line->size();
        return Result::kLine;
      }
      if (next_ == list_->holdAt_) {
        list_->waiting_ = true;
        // Waiting gives up the mutex, which Release() and Waiting() need.
        list_->changed_.wait(lock, [this] { return list_->released_; });
        list_->waiting_ = false;
      }
    }
    // The place moves on before the length is checked, so a line that is too long is passed over
    // and the next call reads the one after it.
    const std::string& next = list_->lines_[next_++];
    position_ += next.size() + 1;
    if (next.size() > maxLength) return Result::kTooLong;
    *line = next;
    return Result::kLine;
  }

 private:
  ScriptedList* const list_;
  size_t next_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
};

ScriptedList::ScriptedList(std::vector<std::string> lines)
    : lines_(std::move(lines)) {
  // One byte per line stands for its break, as in ReadLine: "ab" and "c" make 5, and the position
  // goes 3, then 5.
  for (const std::string& line : lines_) length_ += line.size() + 1;
}

void ScriptedList::HoldBefore(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdAt_ = index;
  // released_ stays true after a Release, so without this reset a second hold would not stop
  // anyone.
  released_ = false;
}

void ScriptedList::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool ScriptedList::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

void ScriptedList::FailAt(size_t index, bool cutShort) {
  std::lock_guard<std::mutex> lock(mutex_);
  failAt_ = index;
  cutShort_ = cutShort;
}

std::unique_ptr<platform::LineReader> ScriptedList::Open() {
  return std::make_unique<Reader>(this);
}

}  // namespace velmora::testing
