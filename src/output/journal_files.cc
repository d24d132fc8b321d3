#include "output/journal_files.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "output/run_journal.h"

namespace velmora {

namespace {

constexpr char kStatePrefix[] = "run-";
constexpr char kStateSuffix[] = ".run";
constexpr char kLogSuffix[] = ".log";
constexpr char kFailedSuffix[] = ".failed";

// Why a journal whose log or failed lines are too long to be a run's is
// damaged.
constexpr char kLogTooLong[] = "a log longer than the longest a run makes";
constexpr char kStateTooLong[] = "a state longer than any run writes";
constexpr char kFailedTooLong[] =
    "more failed lines than its list can hold";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The path beside the state at `statePath` with `suffix` for its ".run".
std::string BesideState(const std::string& statePath, const char* suffix) {
  return statePath.substr(0, statePath.size() - (sizeof kStateSuffix - 1)) +
         suffix;
}

// The system's reason for `failure`, or its own words.
std::string Reason(const Status& failure) {
  return failure.code() ? failure.code().message() : failure.message();
}

// The bytes of the journal file at `path` (`what` names it in a damaged
// journal's reason: "its log"), at most `most` of them: a file longer than
// that is refused as `tooLong` before any of it is read. Nothing there is
// an empty text, unless `required`: then a failure that is no damage. A
// link is not followed, and a file that cannot be read is damage too: what
// it holds would be lost.
Status ReadJournalFile(platform::FileSystem* fs, const std::string& path,
                       const char* what, bool required, uint64_t most,
                       const char* tooLong, std::string* bytes) {
  bytes->clear();
  const std::string whose = what;
  platform::FileInfo info;
  if (Status s = fs->Stat(path, &info); !s.ok()) {
    return DamagedJournal(whose + " cannot be read: " + Reason(s));
  }
  if (info.link) return DamagedJournal(whose + " is a symbolic link");
  if (info.kind == platform::FileKind::kNone) {
    if (!required) return Status::Ok();
    return Status::SystemError(
        std::make_error_code(std::errc::no_such_file_or_directory),
        "cannot open");
  }
  if (info.kind != platform::FileKind::kRegular) {
    return DamagedJournal(whose + " is not a file");
  }
  if (info.size > most) return DamagedJournal(tooLong);
  // One byte more than the most: a file that grew past it meanwhile is
  // told too.
  const size_t want = static_cast<size_t>(
      std::min<uint64_t>(most, std::numeric_limits<size_t>::max() - 1) + 1);
  if (Status s = fs->ReadFile(path, 0, want, bytes); !s.ok()) {
    bytes->clear();
    return DamagedJournal(whose + " cannot be read: " + Reason(s));
  }
  if (bytes->size() > most) {
    bytes->clear();
    return DamagedJournal(tooLong);
  }
  return Status::Ok();
}

std::string LinkText(const std::string& path) {
  return "\"" + path +
         "\" is a symbolic link: Velmora writes no file through a link.";
}

}  // namespace

std::string JournalFolderOf(const std::string& resultDirectory) {
  return resultDirectory + kJournalFolder + platform::kPathSeparator;
}

std::string ResultDirectoryOfJournal(const std::string& statePath) {
  const std::string folder =
      statePath.substr(0, statePath.find_last_of(platform::kPathSeparator) + 1);
  return folder.substr(0, folder.size() - (sizeof kJournalFolder - 1) - 1);
}

int RunNumberOf(const std::string& name) {
  if (name.rfind(kStatePrefix, 0) != 0 || !EndsWith(name, kStateSuffix)) {
    return 0;
  }
  const std::string digits = name.substr(
      sizeof kStatePrefix - 1,
      name.size() - (sizeof kStatePrefix - 1) - (sizeof kStateSuffix - 1));
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(digits);
}

Status CheckJournalFolder(platform::FileSystem* fs,
                          const std::string& resultDirectory) {
  std::string folder = JournalFolderOf(resultDirectory);
  folder.pop_back();  // the separator: the folder's own name
  platform::FileInfo info;
  if (Status s = fs->Stat(folder, &info); !s.ok()) return s;
  if (info.link) return Status::Error(LinkText(folder));
  if (info.kind == platform::FileKind::kNone) return Status::Ok();
  if (info.kind != platform::FileKind::kDirectory) {
    return Status::Error("\"" + folder +
                         "\" is not a folder: the run keeps its journal "
                         "there, and writes nothing while it is another "
                         "file.");
  }
  std::vector<std::string> names;
  if (Status s = fs->ListDirectory(folder, &names); !s.ok()) return s;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + platform::kPathSeparator + name;
    if (Status s = fs->Stat(path, &info); !s.ok()) return s;
    if (info.link) return Status::Error(LinkText(path));
  }
  return Status::Ok();
}

Status MakeJournalFolder(platform::FileSystem* fs,
                         const std::string& resultDirectory) {
  const std::string folder = JournalFolderOf(resultDirectory);
  platform::FileInfo info;
  if (Status s = fs->Stat(folder, &info); !s.ok()) return s;
  if (info.kind != platform::FileKind::kNone) return Status::Ok();
  return fs->MakeDirectory(folder);
}

Status LockResultDirectory(platform::FileSystem* fs,
                           const std::string& resultDirectory,
                           std::unique_ptr<platform::FileLock>* lock) {
  return fs->LockFile(JournalFolderOf(resultDirectory) + "lock", lock);
}

Status JournalStatesIn(platform::FileSystem* fs,
                       const std::string& resultDirectory,
                       std::vector<std::string>* statePaths) {
  statePaths->clear();
  const std::string folder = JournalFolderOf(resultDirectory);
  platform::FileInfo info;
  // Asked of the folder's own name (a path ending in a separator is
  // looked up through a link): a journal folder that is a link holds no
  // run's journal, and refuses any start there.
  if (!fs->Stat(folder.substr(0, folder.size() - 1), &info).ok() ||
      info.link || info.kind != platform::FileKind::kDirectory) {
    return Status::Ok();
  }
  std::vector<std::string> names;
  if (Status s = fs->ListDirectory(folder, &names); !s.ok()) return s;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (RunNumberOf(name) != 0) statePaths->push_back(folder + name);
  }
  return Status::Ok();
}

Status NewJournalStatePath(platform::FileSystem* fs,
                           const std::string& resultDirectory,
                           std::string* statePath) {
  const std::string folder = JournalFolderOf(resultDirectory);
  std::vector<std::string> names;
  if (Status s = fs->ListDirectory(folder, &names); !s.ok()) return s;
  // A run's journal is never written over.
  int number = 0;
  for (const std::string& name : names) {
    number = std::max(number, RunNumberOf(name));
  }
  *statePath =
      folder + kStatePrefix + std::to_string(number + 1) + kStateSuffix;
  return Status::Ok();
}

Status ReadJournalState(platform::FileSystem* fs, const std::string& statePath,
                        JournalState* state) {
  *state = JournalState();
  std::string bytes;
  if (Status s = ReadJournalFile(fs, statePath, "its state", true,
                                 kMaxStateBytes, kStateTooLong,
                                 &bytes);
      !s.ok()) {
    return s;
  }
  return DecodeJournalState(bytes, state);
}

Status ReadJournal(platform::FileSystem* fs, const std::string& statePath,
                   DecodedJournal* journal) {
  *journal = DecodedJournal();
  std::string state, log, failed;
  JournalState read;
  if (Status s = ReadJournalFile(fs, statePath, "its state", true,
                                 kMaxStateBytes, kStateTooLong,
                                 &state);
      !s.ok()) {
    return s;
  }
  // The state first: it says how long the others can be, and whether a
  // log follows it at all.
  if (Status s = DecodeJournalState(state, &read); !s.ok()) return s;
  if (read.logFollows != LogFollows::kNo) {
    if (Status s = ReadJournalFile(fs, BesideState(statePath, kLogSuffix),
                                   "its log", false, kMaxLogBytes,
                                   kLogTooLong, &log);
        !s.ok()) {
      return s;
    }
  }
  // Each failed line is one of the list's, named once in a part.
  const uint64_t bound = LineBound(read);
  const uint64_t mostFailed =
      bound > std::numeric_limits<uint64_t>::max() / kFailedLineBytes
          ? std::numeric_limits<uint64_t>::max()
          : bound * kFailedLineBytes + kFailedLineBytes - 1;
  if (Status s = ReadJournalFile(fs, BesideState(statePath, kFailedSuffix),
                                 "its failed lines", false, mostFailed,
                                 kFailedTooLong, &failed);
      !s.ok()) {
    return s;
  }
  return DecodeJournal(state, log, failed, journal);
}

Status WriteJournalState(platform::FileSystem* fs, const std::string& statePath,
                         const JournalState& state, bool durable) {
  return platform::ReplaceFileContents(
      fs, statePath, EncodeJournalState(state),
      durable ? platform::Durability::kDurable : platform::Durability::kCached);
}

Status OpenJournalLog(platform::FileSystem* fs, const std::string& statePath,
                      uint64_t length,
                      std::unique_ptr<platform::FixedLengthFile>* log) {
  return fs->OpenFixedLength(BesideState(statePath, kLogSuffix), length, log);
}

Status RemoveJournalLog(platform::FileSystem* fs,
                        const std::string& statePath) {
  return fs->RemoveFile(BesideState(statePath, kLogSuffix));
}

Status OpenFailedLines(platform::FileSystem* fs, const std::string& statePath,
                       std::unique_ptr<platform::WritableFile>* file) {
  return fs->OpenForAppend(BesideState(statePath, kFailedSuffix), file);
}

Status RemoveFailedLines(platform::FileSystem* fs,
                         const std::string& statePath) {
  const std::string path = BesideState(statePath, kFailedSuffix);
  platform::FileInfo info;
  if (Status s = fs->Stat(path, &info); !s.ok()) return s;
  if (info.kind == platform::FileKind::kNone) return Status::Ok();
  return fs->RemoveFile(path);
}

int64_t JournalLogModifiedNs(platform::FileSystem* fs,
                             const std::string& statePath) {
  platform::FileInfo info;
  if (!fs->Stat(BesideState(statePath, kLogSuffix), &info).ok() ||
      info.kind != platform::FileKind::kRegular) {
    return 0;
  }
  return info.modifiedNs;
}

}  // namespace velmora
