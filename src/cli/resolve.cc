// velmora-cli resolve [--mode MODE] DOMAIN...: the country of each domain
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
  std::string modeText;
  std::vector<std::string> domains;
  const std::vector<std::string>& args = context.args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--mode" || arg.rfind("--mode=", 0) == 0) {
      if (arg == "--mode") {
        if (i + 1 >= args.size()) return UsageError("--mode needs a mode");
        modeText = args[++i];
      } else {
        modeText = arg.substr(7);
      }
      if (modeText.empty()) return UsageError("--mode needs a mode");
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
  if (const int code = LoadClassifyResources(context, modeText, &resources);
      code != kExitOk) {
    return code;
  }

  const CountryResolver resolver(&resources.rules, resources.dns.get(),
                                 resources.database.get());
  for (const std::string& domain : domains) {
    const std::string line =
        domain + "\t" + resolver.ResolveCountry(domain, resources.mode.id) +
        "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace velmora::cli
