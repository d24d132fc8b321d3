// Shared set-up of the classifying commands.

#include "cli/resources.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>

#include "base/number_parse.h"
#include "base/status.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "dns/dns_servers.h"
#include "platform/file_system.h"
#include "rules/rule_pack.h"

namespace velmora::cli {

namespace {

// A malformed --dns-server text, as a usage error; kExitOk when all are
// well-formed.
int CheckDnsServers(const CliContext& context) {
  for (const std::string& text : context.dnsServers) {
    dns::DnsServerAddress server;
    if (const Status s = dns::ParseDnsServer(text, &server); !s.ok()) {
      return UsageError(s.message());
    }
  }
  return kExitOk;
}

}  // namespace

std::string CountryDatabasePath(const CliContext& context) {
  return context.countryDatabase.empty()
             ? context.appDirectory + "Country.mmdb"
             : context.countryDatabase;
}

std::string DatabaseMissingMessage(const CliContext& context) {
  return (context.countryDatabase.empty() ? std::string("Country.mmdb")
                                          : context.countryDatabase) +
         " file missed";
}

int OpenCountryDatabase(const CliContext& context,
                        std::unique_ptr<CountryDatabase>* database) {
  const std::string path = CountryDatabasePath(context);
  if (!platform::PathExists(path)) {
    std::fprintf(stderr, "%s\n", DatabaseMissingMessage(context).c_str());
    return kExitRefused;
  }
  // The database's open reports its failures as exceptions, for their
  // "MmdbErrors" messages; nothing else is caught.
  try {
    *database = std::make_unique<CountryDatabase>(path);
  } catch (const std::system_error& e) {
    // A damaged, empty or unreadable file, or a folder in its place.
    std::fprintf(stderr, "%s\n", e.what());
    return kExitRefused;
  }
  // A database the run cannot read is still used, as the window uses it:
  // the TLD steps work; the user learns why the DNS steps find nothing.
  for (const std::string& warning :
       LayoutWarnings((*database)->layout(), path)) {
    std::fprintf(stderr, "%s\n", warning.c_str());
  }
  return kExitOk;
}

int LoadAppRules(const CliContext& context, ActiveRules* rules) {
  if (const Status loaded =
          LoadRulePackFile(context.appDirectory + "rulepack.json", rules);
      !loaded.ok()) {
    PrintRulePackError(loaded);
    return kExitRefused;
  }
  return kExitOk;
}

int MakeDnsClient(const CliContext& context,
                  std::unique_ptr<dns::DnsClient>* dns) {
  if (const int code = CheckDnsServers(context); code != kExitOk) return code;
  dns::DnsClientOptions options;
  options.servers = context.dnsServers;
  options.inFlight = context.dnsInFlight;
  options.ratePerSecond = context.dnsRate;
  if (const Status s = dns::NewDnsClient(options, dns); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return kExitRefused;
  }
  return kExitOk;
}

int LoadClassifyResources(const CliContext& context,
                          const std::string& modeText,
                          ClassifyResources* resources) {
  if (const int code = CheckDnsServers(context); code != kExitOk) return code;
  if (const int code = OpenCountryDatabase(context, &resources->database);
      code != kExitOk) {
    return code;
  }
  if (const int code = LoadAppRules(context, &resources->rules);
      code != kExitOk) {
    return code;
  }
  if (const int code =
          ChooseMode(context, resources->rules, modeText, &resources->mode);
      code != kExitOk) {
    return code;
  }
  return MakeDnsClient(context, &resources->dns);
}

const RuleMode* FindMode(const RulePack& pack, const std::string& text) {
  if (pack.modes.empty()) return nullptr;
  if (text.empty()) return &pack.modes.front();
  if (const std::optional<int64_t> id =
          ParseIntegerIn(text, INT32_MIN, INT32_MAX)) {
    for (const RuleMode& mode : pack.modes) {
      if (mode.id == *id) return &mode;
    }
  }
  for (const RuleMode& mode : pack.modes) {
    if (mode.key == text) return &mode;
  }
  const RuleMode* found = nullptr;
  for (const RuleMode& mode : pack.modes) {
    if (AsciiLower(mode.key) != AsciiLower(text)) continue;
    if (found != nullptr) return nullptr;  // "TLD" when "tld" and "Tld" exist
    found = &mode;
  }
  return found;
}

int ChooseMode(const CliContext& context, const ActiveRules& rules,
               const std::string& text, RuleMode* mode) {
  if (const RuleMode* found = FindMode(rules.pack, text)) {
    *mode = *found;
    return kExitOk;
  }
  // A typo must not run another mode, least of all one that asks DNS.
  std::string modes = ModeTable(rules);
  if (!modes.empty() && modes.back() == '\n') modes.pop_back();
  return UsageError("no mode \"" + text + "\" in " + context.appDirectory +
                    "rulepack.json;\n--mode takes one of these ids or keys:\n" +
                    modes);
}

}  // namespace velmora::cli
