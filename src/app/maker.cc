/*
 * Supplies the addresses fixed at build time and shortens a web address for display.
 */
#include "app/maker.h"

#ifndef VELMORA_MAKER_URL
#error "VELMORA_MAKER_URL must be defined by the build"
#endif
#ifndef VELMORA_MAKER_MAIL
#error "VELMORA_MAKER_MAIL must be defined by the build"
#endif

namespace velmora {

MakerAddresses BuiltInMaker() {
  return MakerAddresses{VELMORA_MAKER_URL, VELMORA_MAKER_MAIL};
}

std::string MakerLinkText(const std::string& url) {
  std::string text = url;
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) text.erase(0, scheme + 3);
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace velmora
