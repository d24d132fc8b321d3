// The commands of velmora-cli. Each returns the process's exit code.

#ifndef VELMORA_CLI_COMMANDS_H_
#define VELMORA_CLI_COMMANDS_H_

#include "cli/cli_context.h"

namespace velmora::cli {


}  // namespace velmora::cli

#endif  // VELMORA_CLI_COMMANDS_H_
