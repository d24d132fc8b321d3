// Shared set-up of the classifying commands.

#include "cli/resources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/text.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "dns/dns_servers.h"
#include "platform/file_system.h"
#include "rules/rule_pack.h"

namespace velmora::cli {

namespace {

// A whole decimal 32-bit signed number.
bool ParseModeId(const std::string& text, int32_t* id) {
  // The longest 32-bit value, -2147483648, has 11 characters. The limit also keeps strtoll far
  // from overflowing, though it refuses a longer text that is only padded with zeros.
  if (text.empty() || text.size() > 11) return false;
  const char first = text[0];
  // strtoll would skip leading white space and take a plus sign, so " 5" and "+5" have to be
  // turned away here.
  if (!(first == '-' || (first >= '0' && first <= '9'))) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must have been consumed: "12a" stops early, and a lone "-" converts nothing and
  // leaves `end` at the start.
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  // 9999999999 passes the length check and fits a long long, so the narrower range is checked
  // before the cast.
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *id = static_cast<int32_t>(value);
  return true;
}

// A malformed --dns-server text, as a usage error; kExitOk when all are
// well-formed.
int CheckDnsServers(const CliContext& context) {
  for (const std::string& text : context.dnsServers) {
    platform::DnsServerAddress server;
    std::string error;
    if (!platform::ParseDnsServer(text, &server, &error)) {
      return UsageError(error);
    }
  }
  return kExitOk;
}

}  // namespace

std::string CountryDatabasePath(const CliContext& context) {
  // The name is appended directly, so `appDirectory` must already end in a path separator.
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
  // The constructor reports failure by throwing. The assignment happens only after it succeeds, so
  // a failed open leaves `*database` as it was.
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
  std::string error;
  if (!LoadRulePackFile(context.appDirectory + "rulepack.json", rules,
                        &error)) {
    PrintRulePackError(error);
    return kExitRefused;
  }
  return kExitOk;
}

int MakeDnsClient(const CliContext& context,
                  std::unique_ptr<platform::DnsClient>* dns) {
  // LoadClassifyResources has checked these texts already, but a direct caller gets the same usage
  // error this way, before a client is created.
  if (const int code = CheckDnsServers(context); code != kExitOk) return code;
  platform::DnsClientOptions options;
  options.servers = context.dnsServers;
  options.inFlight = context.dnsInFlight;
  options.ratePerSecond = context.dnsRate;
  std::string error;
  *dns = platform::NewDnsClient(options, &error);
  if (*dns == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitRefused;
  }
  return kExitOk;
}

int LoadClassifyResources(const CliContext& context,
                          const std::string& modeText,
                          ClassifyResources* resources) {
  if (const int code = CheckDnsServers(context); code != kExitOk) return code;
  // The first step that fails ends the sequence with its own exit code. What earlier steps filled
  // in stays there, so `*resources` is complete only on kExitOk.
  if (const int code = OpenCountryDatabase(context, &resources->database);
      code != kExitOk) {
    return code;
  }
  if (const int code = LoadAppRules(context, &resources->rules);
      code != kExitOk) {
    return code;
  }
  // Needs the pack that LoadAppRules has just filled in, since the mode is looked up among its
  // modes.
  if (const int code = ChooseMode(context, resources->rules.pack, modeText,
                                  &resources->mode);
      code != kExitOk) {
    return code;
  }
  return MakeDnsClient(context, &resources->dns);
}

// The result points into `pack.modes`, so it is valid only while that pack lives and its modes are
// not changed. ChooseMode copies the mode out for this reason.
const RuleMode* FindMode(const RulePack& pack, const std::string& text) {
  if (pack.modes.empty()) return nullptr;
  if (text.empty()) return &pack.modes.front();
  int32_t id;
  // A number that is no mode's id is not refused yet: it falls through to the keys, so a mode
  // whose key is "7" can still be found by it.
  if (ParseModeId(text, &id)) {
    for (const RuleMode& mode : pack.modes) {
      if (mode.id == id) return &mode;
    }
  }
  // Exact keys get a pass of their own, so with both "tld" and "Tld" in the pack, "Tld" finds its
  // own mode instead of counting as ambiguous below.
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

int ChooseMode(const CliContext& context, const RulePack& pack,
               const std::string& text, RuleMode* mode) {
  if (const RuleMode* found = FindMode(pack, text)) {
    *mode = *found;
    return kExitOk;
  }
  // A typo must not run another mode, least of all one that asks DNS.
  std::string modes = ModeTable(pack);
  if (!modes.empty() && modes.back() == '\n') modes.pop_back();
  return UsageError("no mode \"" + text + "\" in " + context.appDirectory +
                    "rulepack.json;\n--mode takes one of these ids or keys:\n" +
                    modes);
}

}  // namespace velmora::cli
