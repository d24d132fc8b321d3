#include "output/journal_files.h"

#include <algorithm>
#include <system_error>

namespace velmora {

namespace {

constexpr char kStatePrefix[] = "run-";
constexpr char kStateSuffix[] = ".run";
constexpr char kLogSuffix[] = ".log";
constexpr char kFailedSuffix[] = ".failed";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The path beside the state at `statePath` with `suffix` for its ".run".
std::string BesideState(const std::string& statePath, const char* suffix) {
  return statePath.substr(0, statePath.size() - (sizeof kStateSuffix - 1)) +
         suffix;
}

Status LinkRefused() {
  return Status::SystemError(
      std::make_error_code(std::errc::too_many_symbolic_link_levels),
      "cannot open");
}

// The file at `path`, or an empty text when nothing is there (unless
// `required`). A link is not followed.
Status ReadIfThere(platform::FileSystem* fs, const std::string& path,
                   bool required, std::string* bytes) {
  bytes->clear();
  platform::FileInfo info;
  if (Status s = fs->Stat(path, &info); !s.ok()) return s;
  if (info.link) return LinkRefused();
  if (info.kind == platform::FileKind::kNone && !required) {
    return Status::Ok();
  }
  return platform::ReadWholeFile(fs, path, bytes);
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
  if (!fs->Stat(folder, &info).ok() ||
      info.kind != platform::FileKind::kDirectory) {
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

Status ReadJournal(platform::FileSystem* fs, const std::string& statePath,
                   DecodedJournal* journal) {
  std::string state, log, failed;
  if (Status s = ReadIfThere(fs, statePath, true, &state); !s.ok()) {
    return s;
  }
  // A log or failed-lines file that cannot be read is as damaged as a
  // state that cannot: what it holds would be lost.
  if (Status s =
          ReadIfThere(fs, BesideState(statePath, kLogSuffix), false, &log);
      !s.ok()) {
    return s;
  }
  if (Status s = ReadIfThere(fs, BesideState(statePath, kFailedSuffix),
                             false, &failed);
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
