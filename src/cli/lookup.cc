// velmora-cli lookup IP...: the country of each address in the app folder's
// Country.mmdb, as the resolvers see it.

#include <cstdio>
#include <memory>
#include <string>

#include "base/text.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/resources.h"
#include "resolve/country_database.h"

namespace velmora::cli {

int RunLookup(const CliContext& context) {
  if (context.args.empty())
    return UsageError("lookup needs at least one IP address");
  for (const std::string& arg : context.args) {
    // No address starts with a dash, and lookup has no options of its own.
    if (arg.size() > 1 && arg[0] == '-')
      return UsageError("unknown option " + arg);
  }

  std::unique_ptr<CountryDatabase> database;
  if (const int code = OpenCountryDatabase(context, &database);
      code != kExitOk) {
    return code;
  }

  for (const std::string& address : context.args) {
    // Not found and not an address both print an empty country.
    std::string country;
    CountryOfAddress(address, database.get(), &country);
    // A name's tab or line break would forge a line of this table, an
    // escape sequence would reach the terminal.
    const std::string line =
        address + "\t" + ReplaceControls(country, ' ') + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace velmora::cli
