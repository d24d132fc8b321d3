// Status: the outcome of an operation that can fail in an expected way (a
// file that cannot be opened, a rule pack that breaks a rule, a full disk).
// Every layer returns expected failures as a Status, never as an exception;
// a function with a result returns the Status and fills an out-parameter:
//
//   Status ReadWholeFile(const std::string& path, std::string* contents);
//   if (Status s = ReadWholeFile(path, &text); !s.ok()) return s;
//
// A failure carries the message meant for the user and, when the system
// gave one, the system's reason as an error code, so that a caller can tell
// a full disk from a missing folder without parsing the text.

#ifndef VELMORA_BASE_STATUS_H_
#define VELMORA_BASE_STATUS_H_

#include <string>
#include <system_error>
#include <utility>

namespace velmora {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  static Status Ok() { return Status(); }

  // A failure whose whole story is `message`.
  static Status Error(std::string message) {
    return Status(std::move(message), std::error_code());
  }

  // A failure the system reported: `code` is its reason, `message` what the
  // tool was doing (the code's own text is not added; see Describe()).
  static Status SystemError(std::error_code code, std::string message) {
    return Status(std::move(message), code);
  }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }
  // The system's reason; empty for success and for failures of the tool's
  // own checks.
  std::error_code code() const { return code_; }

  // The message followed by the system's reason, for showing a failure the
  // system reported: "cannot open x: No such file or directory".
  std::string Describe() const {
    if (!code_) return message_;
    return message_ + ": " + code_.message();
  }

 private:
  Status(std::string message, std::error_code code)
      : failed_(true), message_(std::move(message)), code_(code) {}

  bool failed_ = false;
  std::string message_;
  std::error_code code_;
};

}  // namespace velmora

#endif  // VELMORA_BASE_STATUS_H_
