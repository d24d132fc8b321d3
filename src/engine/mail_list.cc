/*
 * Vets a mail list before a run, counts its lines, and words the messages about lists and lines
 * that could not be used. CheckMailList opens the list and then looks at its first bytes; when
 * opening fails, MailListProblem asks the file system again to find the cause. LinesOfRun turns to
 * CountListLines only when a run has no recorded total. Nothing is kept between calls.
 */
#include "engine/mail_list.h"

#include <cstdio>
#include <memory>

#include "base/text.h"

namespace velmora {

namespace {

std::string FileText(const std::string& path) {
  return "The mail list file \"" + path + "\"";
}

// A count of lines and the verb that goes with it.
std::string Lines(uint64_t count, const char* what) {
  char text[160];
  // A count of 1 gives "1 line holding a NUL byte was left out", 3 gives "3 lines holding a NUL
  // byte were left out".
  std::snprintf(text, sizeof text, "%llu line%s %s %s left out",
                static_cast<unsigned long long>(count), count == 1 ? "" : "s",
                what, count == 1 ? "was" : "were");
  return text;
}

}  // namespace

const char kNoMailList[] = "Please select the mail list file!";

std::string MailListProblem(platform::FileSystem* fs, const std::string& path,
                            const std::error_code& openError) {
  const std::string file = FileText(path);
  platform::FileInfo info;
  // The kind of thing at the path is told before the system's reason; only what passes all three
  // tests gets `openError`'s text.
  if (!fs->Stat(path, &info).ok() || info.kind == platform::FileKind::kNone) {
    return file + " does not exist!";
  }
  if (info.kind == platform::FileKind::kDirectory) {
    return file + " is a folder, not a file!";
  }
  if (info.kind == platform::FileKind::kOther) {
    return file + " is not a regular file (a device, FIFO or socket)!";
  }
  const std::string reason =
      openError ? openError.message() : std::string("unknown error");
  return file + " cannot be read: " + reason + "!";
}

std::string MailListEncodingProblem(const std::string& path,
                                    std::string_view head) {
  const auto startsWith = [head](std::string_view mark) {
    // substr stops at the end of `head`, so a list of just FF FE fails the four-byte test and
    // still matches UTF-16.
    return head.substr(0, mark.size()) == mark;
  };
  using namespace std::string_view_literals;
  // The marks need the sv suffix: as a plain C string, FF FE 00 00 would end at its first zero
  // byte and match UTF-16 lists too.
  const char* encoding = nullptr;
  // UTF-32's little-endian mark begins with UTF-16's.
  if (startsWith("\xFF\xFE\x00\x00"sv) || startsWith("\x00\x00\xFE\xFF"sv)) {
    encoding = "UTF-32";
  } else if (startsWith("\xFF\xFE"sv) || startsWith("\xFE\xFF"sv)) {
    encoding = "UTF-16";
  }
  if (encoding == nullptr) return std::string();
  return FileText(path) + " is " + encoding + " text (it begins with a " +
         encoding +
         " byte-order mark), which Velmora cannot read. Save it as UTF-8 or "
         "ANSI text!";
}

Status CheckMailList(platform::FileSystem* fs, const std::string& path) {
  if (path.empty()) return Status::Error(kNoMailList);
  std::unique_ptr<platform::LineReader> reader;
  if (Status s = fs->OpenLineReader(path, &reader); !s.ok()) {
    // The text is replaced, but the error code of the failed open is kept for the caller.
    return Status::SystemError(s.code(), MailListProblem(fs, path, s.code()));
  }
  const std::string problem =
      MailListEncodingProblem(path, reader->Peek(kMailListHeadBytes));
  if (!problem.empty()) return Status::Error(problem);
  return Status::Ok();
}

void DropUtf8ByteOrderMark(std::string* firstLine) {
  // A line shorter than three bytes, even an empty one, simply compares unequal.
  if (firstLine->compare(0, 3, "\xEF\xBB\xBF") == 0) firstLine->erase(0, 3);
}

bool MailListChanged(platform::LineReader* reader) {
  platform::FileInfo now;
  if (!reader->StatNow(&now).ok()) return false;
  // A rewrite of equal length shows only in the modification time, so either difference is enough.
  return now.size != reader->Length() ||
         now.modifiedNs != reader->ModifiedNs();
}

std::string TooLongLinesText(uint64_t count) {
  static_assert(kMaxLineBytes == 1 << 20, "the text names the maximum");
  return Lines(count, "longer than 1 MiB") + ".";
}

std::string NulLinesText(uint64_t count) {
  return Lines(count, "holding a NUL byte") +
         ", as lines without an address are.";
}

std::string ListChangedText(bool lastLineLeftOut) {
  std::string text =
      "The mail list changed while it was read: lines added after the start "
      "were not sorted.";
  if (lastLineLeftOut) {
    text +=
        "\nIts last line, which no line break ended at the start, was left "
        "out.";
  }
  return text;
}

Status CountListLines(platform::FileSystem* fs, const std::string& path,
                      uint64_t* lines) {
  *lines = 0;
  std::unique_ptr<platform::LineReader> reader;
  if (Status s = fs->OpenLineReader(path, &reader); !s.ok()) return s;
  // Numbered as the run's reader numbers them: lines too long to sort are
  // passed over, the UTF-8 mark does not make a first line non-empty.
  using Result = platform::LineReader::Result;
  std::string line;
  bool first = true;
  for (Result result; (result = reader->ReadLine(kMaxLineBytes, &line)) !=
                      Result::kEnd;) {
    const bool firstLine = first;
    // Cleared before the length test: when the first line is too long, the second is not searched
    // for a mark.
    first = false;
    if (result == Result::kTooLong) continue;
    if (firstLine) DropUtf8ByteOrderMark(&line);
    TrimInPlace(&line);
    // A first line holding only the mark is empty by now and is not counted.
    if (!line.empty()) ++*lines;
  }
  // A read error also ends the loop, leaving a partial count in `*lines` that is valid only with
  // an Ok status.
  if (reader->Failed()) {
    return Status::SystemError(std::make_error_code(std::errc::io_error),
                               "cannot read");
  }
  return Status::Ok();
}

uint64_t LinesOfRun(platform::FileSystem* fs, const RunSummary& run,
                    const std::string& list) {
  if (run.state.totalLines != kUnknownLines) return run.state.totalLines;
  uint64_t lines = 0;
  // `lines` may hold a partial count here, so the settled figure is returned instead.
  if (!CountListLines(fs, list, &lines).ok()) return run.settled;
  return lines;
}

}  // namespace velmora
