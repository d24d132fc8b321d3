/*
 * Handles one INI value at a time by loading the whole file, cutting it into lines and walking
 * them with a flag that tells whether the wanted section is open. Reader and writer share the
 * splitter and the two line parsers, so they agree on what counts as a header or a key. The writer
 * changes or inserts lines in that list and joins them again, which is how unrelated lines
 * survive. No state is kept between calls: each one reads the file afresh.
 */
#include "platform/private_profile.h"

#include <vector>

#include "base/text.h"
#include "platform/file_system.h"

namespace velmora::platform {

namespace {

// The blanks around names, keys and values: a line's own line feed is gone.
constexpr std::string_view kBlanks = " \t\r";

std::string TrimBlanks(std::string_view text) {
  return std::string(Trim(text, kBlanks));
}

// A final line feed ends the last line and does not start an empty one: "a\nb\n" gives "a" and
// "b", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// "[name]" with blanks allowed around it; `*name` is the trimmed inside.
bool ParseSectionHeader(const std::string& line, std::string* name) {
  const std::string trimmed = TrimBlanks(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  // The first "]" closes the name and what follows it is ignored: "[a] x" names "a".
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  *name = TrimBlanks(trimmed.substr(1, close - 1));
  return true;
}

// "key=value"; false for comments and lines without "=".
bool ParseKeyLine(const std::string& line, std::string* key, std::string* value) {
  const std::string trimmed = TrimBlanks(line);
  // A semicolon starts a comment only as the first character after blanks; in "a=b ;c" the value
  // is "b ;c".
  if (trimmed.empty() || trimmed[0] == ';') return false;
  // Split at the first "=", so a value may hold more of them: "a=b=c" gives "a" and "b=c".
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return false;
  *key = TrimBlanks(trimmed.substr(0, eq));
  *value = TrimBlanks(trimmed.substr(eq + 1));
  return true;
}

// Takes off one pair of matching quotes. A lone quote character is too short to be a pair and
// stays.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// `bufferSize` counts a terminator, so 4 keeps "abc" whole and cuts "abcd" to "abc". Zero is
// answered first because `bufferSize - 1` would wrap around.
std::string Limit(const std::string& text, size_t bufferSize) {
  if (bufferSize == 0) return std::string();
  return text.size() < bufferSize ? text : text.substr(0, bufferSize - 1);
}

}  // namespace

std::string ReadProfileString(FileSystem* fs, const std::string& path,
                              const std::string& section,
                              const std::string& key,
                              const std::string& defaultValue,
                              size_t bufferSize) {
  std::string text;
  if (!ReadWholeFile(fs, path, &text).ok()) {
    return Limit(defaultValue, bufferSize);
  }
  bool inSection = false;
  for (const std::string& line : SplitLines(text)) {
    std::string name, lineKey, value;
    if (ParseSectionHeader(line, &name)) {
      inSection = EqualsIgnoringAsciiCase(name, section);
    } else if (inSection && ParseKeyLine(line, &lineKey, &value) &&
               EqualsIgnoringAsciiCase(lineKey, key)) {
      // Quotes go before the cut, so they take no room in the buffer.
      return Limit(Unquote(value), bufferSize);
    }
  }
  return Limit(defaultValue, bufferSize);
}

Status WriteProfileString(FileSystem* fs, const std::string& path,
                          const std::string& section, const std::string& key,
                          const std::string& value) {
  std::string text;
  FileInfo info;
  // A missing file is told by its kind, not by a failed Stat, and counts as empty text. Real
  // failures return here, before a file that could not be read is replaced.
  if (Status s = fs->Stat(path, &info); !s.ok()) return s;
  if (info.kind != FileKind::kNone) {
    if (Status s = ReadWholeFile(fs, path, &text); !s.ok()) return s;
  }
  std::vector<std::string> lines = SplitLines(text);
  const std::string entry = key + "=" + value;

  bool inSection = false;
  size_t sectionEnd = std::string::npos;  // index after the section's last line
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, lineKey, lineValue;
    if (ParseSectionHeader(lines[i], &name)) {
      if (inSection) break;  // the section ended without the key
      inSection = EqualsIgnoringAsciiCase(name, section);
      // The header counts as the section's last line so far, so an empty section gets its key
      // right below it.
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (ParseKeyLine(lines[i], &lineKey, &lineValue) &&
        EqualsIgnoringAsciiCase(lineKey, key)) {
      lines[i] = entry;
      // Nothing is left to insert: with `inSection` still true, both branches after the loop are
      // skipped.
      sectionEnd = std::string::npos;
      break;
    }
    // Blank lines do not move the insertion point, so a new key lands above the gap before the
    // next section: for "[a]", "x=1", "", "[b]" it is index 2.
    if (!TrimBlanks(lines[i]).empty()) sectionEnd = i + 1;
  }
  if (sectionEnd != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
  } else if (!inSection) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }

  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return ReplaceFileContents(fs, path, out);
}

}  // namespace velmora::platform
