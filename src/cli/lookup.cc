// velmora-cli lookup IP...: the country of each address in the app folder's
// Country.mmdb, as the resolvers see it.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "platform/file_system.h"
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

  const std::string path = context.appDirectory + "Country.mmdb";
  if (!platform::PathExists(path)) {
    std::fputs("Country.mmdb file missed\n", stderr);
    return kExitRefused;
  }
  std::unique_ptr<CountryDatabase> database;
  try {
    database = std::make_unique<CountryDatabase>(path);
  } catch (const std::exception& e) {
    // A damaged, empty or unreadable file, or a folder in its place.
    std::fprintf(stderr, "%s\n", e.what());
    return kExitRefused;
  }

  for (const std::string& address : context.args) {
    // Not found and not an address both print an empty country.
    std::string country;
    CountryOfAddress(address, database.get(), &country);
    std::printf("%s\t%s\n", address.c_str(), country.c_str());
  }
  return kExitOk;
}

}  // namespace velmora::cli
