// What the sorting engine needs of country resolution: the country of an
// e-mail domain under a mode, callable from many threads at once.

#ifndef VELMORA_RESOLVE_DOMAIN_RESOLVER_H_
#define VELMORA_RESOLVE_DOMAIN_RESOLVER_H_

#include <cstdint>
#include <string>

namespace velmora {

class DomainResolver {
 public:
  virtual ~DomainResolver() = default;

  // The country name of `domain` under mode `modeId`, or an empty text when
  // nothing was found. Never throws; may block on network look-ups.
  virtual std::string ResolveCountry(const std::string& domain,
                                     int32_t modeId) const = 0;
};

}  // namespace velmora

#endif  // VELMORA_RESOLVE_DOMAIN_RESOLVER_H_
