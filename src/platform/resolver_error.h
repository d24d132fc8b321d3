// The system's words for an error code of its address resolver
// (getaddrinfo's EAI_* codes, which libmaxminddb hands back for a text that
// is no numeric address), standing where gai_strerror would.

#ifndef VELMORA_PLATFORM_RESOLVER_ERROR_H_
#define VELMORA_PLATFORM_RESOLVER_ERROR_H_

#include <string>

namespace velmora::platform {

// The text the system gives for `code`; safe to call from any thread.
std::string ResolverErrorText(int code);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_RESOLVER_ERROR_H_
