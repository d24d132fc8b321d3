// velmora-cli check-rules [FILE]: loads a rule pack exactly as the window
// does at start-up and says whether it would be accepted.

#include <cstdio>
#include <string>

#include "base/status.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "rules/rule_tables.h"

namespace velmora::cli {

int RunCheckRules(const CliContext& context) {
  if (context.args.size() > 1)
    return UsageError("check-rules takes at most one FILE");
  if (!context.args.empty() && LooksLikeOption(context.args[0])) {
    return UsageError("unknown option " + context.args[0]);
  }
  const std::string path = context.args.empty()
                               ? context.appDirectory + "rulepack.json"
                               : context.args[0];
  ActiveRules rules;
  if (const Status loaded = LoadRulePackFile(path, &rules); !loaded.ok()) {
    PrintRulePackError(loaded);
    return kExitRefused;
  }
  std::printf("OK: %zu entries, %zu modes, %zu aliases\n",
              rules.pack.entries.size(), rules.pack.modes.size(),
              rules.pack.aliases.size());
  return kExitOk;
}

void PrintRulePackError(const Status& failure) {
  // Written whole, bytes as they are: the message may quote any value of
  // the document. The loader's message alone, as the window shows it.
  const std::string& message = failure.message();
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace velmora::cli
