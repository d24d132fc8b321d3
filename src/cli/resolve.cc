// velmora-cli resolve [--mode MODE] DOMAIN...: the country of each domain
// through the resolver chain, as a sort would count it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/resources.h"
#include "resolve/country_resolver.h"

namespace velmora::cli {

int RunResolve(const CliContext& context) {
  std::string modeText;
  std::vector<std::string> domains;
  OptionReader reader(context.args, {{"--mode", true, "--mode needs a mode"}});
  for (OptionReader::Argument arg; reader.Next(&arg);) {
    if (!arg.status.ok()) return UsageError(arg.status.message());
    if (arg.Is("--mode")) {
      if (arg.value.empty()) return UsageError("--mode needs a mode");
      modeText = arg.value;
    } else if (LooksLikeOption(arg.text)) {
      // No domain starts with a dash.
      return UsageError("unknown option " + arg.text);
    } else {
      domains.push_back(arg.text);
    }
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
    // As in the sort's table: no control character of a name is printed.
    const std::string line =
        domain + "\t" +
        ReplaceControls(resolver.ResolveCountry(domain, resources.mode.id),
                        ' ') +
        "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace velmora::cli
