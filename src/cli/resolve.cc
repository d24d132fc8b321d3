// velmora-cli resolve [--mode ID] DOMAIN...: the country of each domain
// through the resolver chain, as a sort would count it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/resources.h"
#include "resolve/country_resolver.h"

namespace velmora::cli {

int RunResolve(const CliContext& context) {
  bool modeGiven = false;
  int32_t modeId = 0;
  std::vector<std::string> domains;
  const std::vector<std::string>& args = context.args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--mode" || arg.rfind("--mode=", 0) == 0) {
      std::string value;
      if (arg == "--mode") {
        if (i + 1 >= args.size()) return UsageError("--mode needs a mode id");
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      if (!ParseModeId(value, &modeId)) {
        return UsageError("--mode needs a number, not \"" + value + "\"");
      }
      modeGiven = true;
      continue;
    }
    // No domain starts with a dash.
    if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    }
    domains.push_back(arg);
  }
  if (domains.empty()) return UsageError("resolve needs at least one DOMAIN");

  ClassifyResources resources;
  if (const int code = LoadClassifyResources(context, &resources);
      code != kExitOk) {
    return code;
  }
  // The first mode is the default; an id that no mode has also runs it,
  // which the chain does by itself.
  if (!modeGiven) modeId = resources.rules.pack.modes.front().id;

  const CountryResolver resolver(&resources.rules, resources.dns.get(),
                                 resources.database.get());
  for (const std::string& domain : domains) {
    const std::string line =
        domain + "\t" + resolver.ResolveCountry(domain, modeId) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace velmora::cli
