// The commands of velmora-cli. Each returns the process's exit code.

#ifndef VELMORA_CLI_COMMANDS_H_
#define VELMORA_CLI_COMMANDS_H_

#include <string>

#include "cli/cli_context.h"

namespace velmora::cli {

// check-rules [FILE]: loads a rule pack as the window does at start-up.
int CheckRules(const CliContext& context);
// modes: the rule pack's modes, one "<id>\t<key>\t<label>" line each.
int Modes(const CliContext& context);
// A rule pack loader's message as the only line on stderr.
void PrintRulePackError(const std::string& error);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_COMMANDS_H_
