// The two text helpers that every layer above the rules shares.

#include "platform/code_page.h"
#include "rules/rule_pack.h"
#include "rules/rule_tables.h"

namespace velmora {

std::string AsciiLower(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Utf8ToAnsi(const std::string& text) {
  if (text.empty()) return text;
  const std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.empty()) return text;
  return platform::Utf16ToAnsi(wide);
}

}  // namespace velmora
