// What every command of velmora-cli receives: the global options, already
// parsed, and its own arguments.

#ifndef VELMORA_CLI_CLI_CONTEXT_H_
#define VELMORA_CLI_CLI_CONTEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "dns/dns_client.h"

namespace velmora::cli {

// Exit codes of the command line.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

struct CliContext {
  // The folder standing in for the executable's directory, ending in the
  // path separator.
  std::string appDirectory;
  // --country-db as an absolute path; empty for Country.mmdb in the app
  // folder.
  std::string countryDatabase;
  // --dns-server values in the order given; empty for the system's.
  std::vector<std::string> dnsServers;
  // --dns-in-flight and --dns-rate (0: no cap).
  size_t dnsInFlight = platform::kDefaultDnsInFlight;
  double dnsRate = 0;
  // The command's own arguments (everything after the command that is not
  // a global option).
  std::vector<std::string> args;
};

// Prints the usage to stderr and returns kExitUsage, for a command's own
// usage errors. `problem` goes first when not empty.
int UsageError(const std::string& problem);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_CLI_CONTEXT_H_
