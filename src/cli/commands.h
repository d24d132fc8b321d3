// The commands of velmora-cli. Each returns the process's exit code.

#ifndef VELMORA_CLI_COMMANDS_H_
#define VELMORA_CLI_COMMANDS_H_

#include "cli/cli_context.h"

namespace velmora::cli {

// lookup IP...: "<ip>\t<country>" per address from the app folder's
// Country.mmdb.
int RunLookup(const CliContext& context);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_COMMANDS_H_
