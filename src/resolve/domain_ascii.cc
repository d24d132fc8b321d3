#include "resolve/domain_ascii.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "platform/code_page.h"

namespace velmora {

namespace {

// Non-transitional: "ß" and the joiners stay letters of their own, as
// registries and browsers now read them. The STD3 rules are left off on
// purpose: libidn2 2.3 then drops the ASCII characters they forbid instead
// of refusing the domain (`x@y.рф` would be asked as `xy.xn--p1ai`, another
// domain); without them such a domain is refused, or converted with the
// characters kept, and finds nothing, as its ASCII spelling would.
constexpr int kFlags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;

bool IsPlainAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Status DomainToAscii(const std::string& domain, std::string* ascii) {
  if (IsPlainAscii(domain)) {
    *ascii = domain;
    return Status::Ok();
  }
  std::string utf8;
  // libidn2 reads a C string: a zero byte would cut the domain short.
  if (domain.find('\0') != std::string::npos ||
      !platform::AnsiToUtf8(domain, &utf8)) {
    *ascii = domain;
    return Status::Error(
        "its bytes are not valid text (UTF-8, or the ANSI code page on "
        "Windows)");
  }
  char* converted = nullptr;
  const int result = idn2_to_ascii_8z(utf8.c_str(), &converted, kFlags);
  const std::unique_ptr<char, decltype(&idn2_free)> owned(converted,
                                                          &idn2_free);
  if (result != IDN2_OK || converted == nullptr) {
    *ascii = domain;
    return Status::Error(idn2_strerror(result));
  }
  *ascii = converted;
  return Status::Ok();
}

}  // namespace velmora
