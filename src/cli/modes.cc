// velmora-cli modes: the rule pack's modes as the window's mode list offers
// them, one per line: id, key and the label as shown.

#include <cstdio>
#include <string>

#include "base/status.h"
#include "cli/commands.h"
#include "platform/code_page.h"
#include "rules/rule_tables.h"

namespace velmora::cli {

int RunModes(const CliContext& context) {
  if (!context.args.empty()) {
    return UsageError("modes takes no arguments (" + context.args[0] + ")");
  }
  ActiveRules rules;
  if (const Status loaded =
          LoadRulePackFile(context.appDirectory + "rulepack.json", &rules);
      !loaded.ok()) {
    PrintRulePackError(loaded);
    return kExitRefused;
  }
  for (const RuleMode& mode : rules.pack.modes) {
    const std::string line = std::to_string(mode.id) + "\t" + mode.key + "\t" +
                             platform::Utf8ToAnsi(mode.label) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace velmora::cli
