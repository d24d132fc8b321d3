#include <netdb.h>

#include "platform/resolver_error.h"

namespace velmora::platform {

// The C library's texts are constants: nothing is shared between callers.
std::string ResolverErrorText(int code) { return gai_strerror(code); }

}  // namespace velmora::platform
