// What the classifying commands (resolve, sort) set up before their first
// domain, the way the window does at start-up: the country database, the
// active rules and the one DNS client of the process. Each step prints its
// own failure and gives the exit code, so every command reports a missing
// database or a bad rule pack in the same words.

#ifndef VELMORA_CLI_RESOURCES_H_
#define VELMORA_CLI_RESOURCES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "dns/dns_client.h"
#include "resolve/country_database.h"
#include "rules/rule_tables.h"

namespace velmora::cli {

struct ClassifyResources {
  std::unique_ptr<CountryDatabase> database;
  ActiveRules rules;
  std::unique_ptr<platform::DnsClient> dns;
  // The mode --mode chose, or the pack's first.
  RuleMode mode;
};

// The country database a command opens: --country-db, else the app
// folder's Country.mmdb.
std::string CountryDatabasePath(const CliContext& context);

// What a missing database is reported as: "Country.mmdb file missed", or
// the --country-db file's path in place of the name.
std::string DatabaseMissingMessage(const CliContext& context);

// The country database of CountryDatabasePath. Missing:
// DatabaseMissingMessage; unopenable: the open failure's message; both
// kExitRefused. One that opens but gives no country (or none for one IP
// version) is said on stderr, once, and kept.
int OpenCountryDatabase(const CliContext& context,
                        std::unique_ptr<CountryDatabase>* database);

// The app folder's rulepack.json, reported as check-rules reports it.
int LoadAppRules(const CliContext& context, ActiveRules* rules);

// The DNS client over the --dns-server values (the system's servers when
// there are none). A malformed server text is a usage error.
int MakeDnsClient(const CliContext& context,
                  std::unique_ptr<platform::DnsClient>* dns);

// All three, in the window's order (database, then rules), after checking
// the --dns-server texts so that a usage error comes before any file is
// read; between the rules and the DNS client, the mode that `modeText`
// (the value of --mode, empty for the default) names. kExitOk when
// everything is ready.
int LoadClassifyResources(const CliContext& context,
                          const std::string& modeText,
                          ClassifyResources* resources);

// The mode of `pack` that `text` names: the one with that id when `text`
// is a whole number one has, otherwise the one with that key (letter case
// counting first, then not, if that leaves one). The first mode when
// `text` is empty. Null when none.
const RuleMode* FindMode(const RulePack& pack, const std::string& text);

// FindMode into `*mode`; when there is no such mode, a usage error that
// lists the pack's modes.
int ChooseMode(const CliContext& context, const RulePack& pack,
               const std::string& text, RuleMode* mode);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_RESOURCES_H_
