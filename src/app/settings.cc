/*
 * Loads and saves dialog controls and single values as text in one section of an ini file.
 * ProfileDialogState passes its controls to ProfileControl, which picks the conversion by window
 * class, while ProfileValue serves a value held by the caller. Both go through Read and Write,
 * with `save` choosing the direction. No value is cached here.
 */
#include "app/settings.h"

#include <utility>

#include "base/number_format.h"
#include "base/number_parse.h"
#include "platform/app_directory.h"
#include "platform/private_profile.h"

namespace velmora {

namespace {

constexpr char kFileName[] = "Setting.ini";
constexpr char kCrLf[] = "\r\n";
constexpr char kNewlineMark[] = "#newline#";

// The search resumes in `text` behind each match, so inserted replacements are not searched again.
// `from` must not be empty, or find would match at the same place forever.
std::string ReplaceAll(const std::string& text, const std::string& from,
                       const std::string& to) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t found = text.find(from, start);
    if (found == std::string::npos) break;
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

}  // namespace

// A profile entry occupies one line, so "a\r\nb" is stored as "a#newline#b".
std::string EscapeNewlines(const std::string& text) {
  return ReplaceAll(text, kCrLf, kNewlineMark);
}

std::string UnescapeNewlines(const std::string& text) {
  return ReplaceAll(text, kNewlineMark, kCrLf);
}

// The file name is appended as is, so `directory` must end in a path separator.
SettingsFile::SettingsFile(std::string directory, std::string section,
                           platform::FileSystem* fs)
    : path_(std::move(directory) + kFileName),
      section_(std::move(section)),
      fs_(fs) {}

SettingsFile SettingsFile::ForApplication(std::string directory,
                                          platform::FileSystem* fs) {
  return SettingsFile(std::move(directory), GetAppName(), fs);
}

std::string SettingsFile::Read(const std::string& key,
                               const std::string& defaultValue,
                               int maxLength) const {
  // A negative length would turn into a huge size_t, so it becomes 0.
  const size_t bufferSize = maxLength > 0 ? static_cast<size_t>(maxLength) : 0;
  std::string value = platform::ReadProfileString(fs_, path_, section_, key,
                                                  defaultValue, bufferSize);
  // The text ends at its first zero character, as a C string read would.
  const size_t zero = value.find('\0');
  if (zero != std::string::npos) value.erase(zero);
  return value;
}

void SettingsFile::Write(const std::string& key,
                         const std::string& value) const {
  // A failed write is not reported; the file stays as it was.
  (void)platform::WriteProfileString(fs_, path_, section_, key, value);
}

std::string SettingsFile::ProfileValue(const std::string& key,
                                       const std::string& value,
                                       const std::string& defaultValue,
                                       int maxLength, bool save) const {
  if (save) {
    Write(key, EscapeNewlines(value));
    return std::string();
  }
  // The length limit applies to the stored text, where a line break takes nine characters instead
  // of two.
  return UnescapeNewlines(Read(key, defaultValue, maxLength));
}

void SettingsFile::ProfileControl(DialogHost* host, bool save, int controlId,
                                  const std::string& key,
                                  const std::string& defaultValue,
                                  int maxLength) const {
  // Class names are at most 255 characters, as the system hands them out.
  std::string className = host->ItemClassName(controlId);
  if (className.empty()) return;
  if (className.size() > 255) className.resize(255);

  if (className == kClassEdit) {
    if (save) {
      Write(key, EscapeNewlines(host->GetItemText(controlId)));
    } else {
      host->SetItemText(controlId,
                        UnescapeNewlines(Read(key, defaultValue, maxLength)));
    }
    return;
  }
  if (className == kClassButton) {
    // Buttons without any check style bit, such as plain push buttons, have no state to keep.
    if ((host->ItemStyle(controlId) & 0xFFFF & kButtonCheckStyles) == 0) return;
    if (save) {
      const CheckState state = host->GetCheck(controlId);
      // Any state but unchecked is saved as "1", and loading checks the box only for exactly that
      // text.
      Write(key, state == CheckState::kUnchecked ? "0" : "1");
    } else {
      host->SetCheck(controlId,
                     Read(key, defaultValue, kProfileBufferSize) == "1");
    }
    return;
  }
  if (className == kClassComboBox) {
    if (save) {
      Write(key, FormatInt(host->ComboGetCurSel(controlId)));
    } else {
      const std::string value = Read(key, defaultValue, kProfileBufferSize);
      if (value.empty()) return;
      const int n = LeadingInteger(value);
      // A saved index outside the present list leaves the selection alone: with five entries, "4"
      // is selected and "5" is ignored.
      if (n >= 0 && n < host->ComboGetCount(controlId)) {
        host->ComboSetCurSel(controlId, n);
      }
    }
  }
}

// The mode is kept as a list position, not a mode id, so reordering the list changes what a saved
// number selects.
void SettingsFile::ProfileDialogState(DialogHost* host, bool save) const {
  ProfileControl(host, save, kIdThreadCount, "ThreadCount", "10",
                 kProfileBufferSize);
  ProfileControl(host, save, kIdModeList, "CountryMode", "0",
                 kProfileBufferSize);
}

}  // namespace velmora
