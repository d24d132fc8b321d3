// The command line's help for people: every command and option with its
// default, the modes of the rule pack in use, the exit codes and an example
// per command (--help, help COMMAND, COMMAND --help), and the short usage
// that follows a usage error.

#ifndef VELMORA_CLI_HELP_H_
#define VELMORA_CLI_HELP_H_

#include <string>

#include "rules/rule_tables.h"

namespace velmora::cli {

// What the help tells about this installation.
struct HelpContext {
  // The app folder, ending in the path separator.
  std::string appDirectory;
  // Its rules, or null with the loader's message when the rule pack cannot
  // be loaded (the help says why its modes are missing).
  const ActiveRules* rules = nullptr;
  std::string packError;
};

// The whole help.
std::string FullHelp(const HelpContext& context);

// One command's help; empty when there is no such command.
std::string CommandHelp(const std::string& command, const HelpContext& context);

// The lines after a usage error: the synopsis and where to learn more.
std::string ShortUsage();

// The modes of `rules` as a table for people: id, key, label, whether the
// mode asks DNS, the first marked as the default; each line indented.
std::string ModeTable(const ActiveRules& rules);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_HELP_H_
