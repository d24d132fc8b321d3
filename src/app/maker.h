// The maker's addresses behind the dialog's link. Both are build settings
// (VELMORA_MAKER_URL, VELMORA_MAKER_MAIL in CMake).

#ifndef VELMORA_APP_MAKER_H_
#define VELMORA_APP_MAKER_H_

#include <string>

namespace velmora {

struct MakerAddresses {
  std::string url;   // opened by the link
  std::string mail;  // opened as a "mailto:" address when the url fails
};

// The addresses this build was configured with.
MakerAddresses BuiltInMaker();

// What the link shows of `url`: the address without its scheme and without
// a final slash ("velmora.example" for "https://velmora.example/").
std::string MakerLinkText(const std::string& url);

}  // namespace velmora

#endif  // VELMORA_APP_MAKER_H_
