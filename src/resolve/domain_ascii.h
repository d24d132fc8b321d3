// The ASCII form of an e-mail domain: the name the DNS questions ask and the
// TLD tokens are matched against. A domain written in its own script
// (`пример.рф`, `BÜCHER.DE`) becomes its IDNA 2008 form under the UTS 46
// mapping, non-transitional (`xn--e1afmkfd.xn--p1ai`, `xn--bcher-kva.de`),
// so that every spelling of a domain is one name. libidn2 does the work; it
// stays behind this header.

#ifndef VELMORA_RESOLVE_DOMAIN_ASCII_H_
#define VELMORA_RESOLVE_DOMAIN_ASCII_H_

#include <string>

#include "base/status.h"

namespace velmora {

// `*ascii` becomes `domain` itself when it is plain ASCII (whatever it
// holds: nothing is lower-cased or checked), else its ASCII form, its bytes
// read in the system's 8-bit encoding (platform/code_page.h). A domain that
// cannot be converted (not valid text in that encoding, a label IDNA
// refuses, one longer than 63 bytes once converted) gives a failure saying
// why, and `*ascii` is then `domain` as written.
Status DomainToAscii(const std::string& domain, std::string* ascii);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_DOMAIN_ASCII_H_
