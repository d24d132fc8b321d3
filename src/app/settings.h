// The settings file, Setting.ini: a private-profile file beside the
// executable with one section named after the application. It keeps the
// thread-count text, the selected entry of the mode list and the id of the
// selected mode between sessions; nothing is held in memory in between: a
// value lives in its control and in the file.
//
// Values written from an edit control or through ProfileValue have every
// "\r\n" stored as "#newline#" and get it back when read. Reads see at most
// maxLength - 1 characters, as from a buffer of maxLength characters.
// Failures are never reported: a read that finds nothing gives its
// default, a write that fails leaves the file as it was.

#ifndef VELMORA_APP_SETTINGS_H_
#define VELMORA_APP_SETTINGS_H_

#include <string>

#include "app/dialog_host.h"
#include "platform/file_system.h"

namespace velmora {

// The read buffer of every settings read, in characters.
constexpr int kProfileBufferSize = 256;

class SettingsFile {
 public:
  // `directory` + "Setting.ini", section `section`, on `fs`. `directory`
  // ends in the path separator.
  SettingsFile(std::string directory, std::string section,
               platform::FileSystem* fs = platform::RealFileSystem());

  // The application's own file in `directory` (beside the executable, or
  // the user's settings folder), in the section named after it.
  static SettingsFile ForApplication(
      std::string directory,
      platform::FileSystem* fs = platform::RealFileSystem());

  const std::string& path() const { return path_; }
  const std::string& section() const { return section_; }

  // With `save`, writes `value` under `key` and returns an empty text;
  // otherwise returns the value of `key`, or `defaultValue` when the file,
  // the section or the key is missing. `maxLength` is the read buffer's
  // size; a negative one reads nothing.
  std::string ProfileValue(const std::string& key, const std::string& value,
                           const std::string& defaultValue, int maxLength,
                           bool save) const;

  // Writes (`save`) or restores the state of the window's control
  // `controlId` under `key`, by the control's class: an "Edit" its text, a
  // check-style "Button" its check state, a "ComboBox" its selected index.
  // Any other control, or none, is skipped.
  void ProfileControl(DialogHost* host, bool save, int controlId,
                      const std::string& key, const std::string& defaultValue,
                      int maxLength) const;

  // The window's saved controls: the thread count, then the mode list.
  void ProfileDialogState(DialogHost* host, bool save) const;

 private:
  std::string Read(const std::string& key, const std::string& defaultValue,
                   int maxLength) const;
  void Write(const std::string& key, const std::string& value) const;

  std::string path_;
  std::string section_;
  platform::FileSystem* fs_;
};

// Every "\r\n" replaced by "#newline#", and back.
std::string EscapeNewlines(const std::string& text);
std::string UnescapeNewlines(const std::string& text);

}  // namespace velmora

#endif  // VELMORA_APP_SETTINGS_H_
