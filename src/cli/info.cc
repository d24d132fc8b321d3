// velmora-cli info [--json]: what a run would use, so that a user can tell
// which files, data and DNS settings are in play and how old the data is.

#include <cstdio>
#include <string>
#include <system_error>

#include "base/version.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/info_report.h"
#include "cli/options.h"
#include "cli/resources.h"
#include "dns/dns_client.h"
#include "dns/dns_servers.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"
#include "resolve/country_database.h"
#include "rules/rule_tables.h"

namespace velmora::cli {

namespace {

InfoReport::Folders GatherFolders(const CliContext& context) {
  InfoReport::Folders folders;
  folders.app = context.appDirectory;
  folders.appWritable = platform::CanCreateFilesIn(context.appDirectory);
  folders.userSettings = platform::UserSettingsFolder();
  folders.userResults = platform::UserResultsFolder();
  folders.userData = platform::UserDataFolder();
  folders.userDatabase =
      !folders.userData.empty() &&
      platform::PathExists(folders.userData + "Country.mmdb");
  return folders;
}

InfoReport::RulePackFacts GatherRulePack(const CliContext& context) {
  InfoReport::RulePackFacts facts;
  facts.path = context.appDirectory + "rulepack.json";
  ActiveRules rules;
  if (!LoadRulePackFile(facts.path, &rules, &facts.error)) return facts;
  facts.error.clear();
  facts.entries = rules.pack.entries.size();
  facts.modes = rules.pack.modes.size();
  facts.aliases = rules.pack.aliases.size();
  facts.dataset = rules.pack.dataset;
  return facts;
}

InfoReport::DatabaseFacts GatherDatabase(const CliContext& context) {
  InfoReport::DatabaseFacts facts;
  facts.path = CountryDatabasePath(context);
  facts.fromOption = !context.countryDatabase.empty();
  if (!platform::PathExists(facts.path)) {
    facts.error = DatabaseMissingMessage(context);
    return facts;
  }
  try {
    const CountryDatabase database(facts.path);
    facts.layout = database.layout();
  } catch (const std::system_error& e) {
    facts.error = e.what();
    return facts;
  }
  facts.warnings = LayoutWarnings(facts.layout, facts.path);
  return facts;
}

InfoReport::DnsFacts GatherDns(const CliContext& context) {
  InfoReport::DnsFacts facts;
  facts.inFlight = context.dnsInFlight;
  facts.rate = context.dnsRate;
  facts.fromOption = !context.dnsServers.empty();
  if (!facts.fromOption) {
    platform::SystemDnsServers(&facts.servers, &facts.error);
    return facts;
  }
  for (const std::string& text : context.dnsServers) {
    platform::DnsServerAddress server;
    std::string error;
    // Checked by the caller: every text reads.
    if (platform::ParseDnsServer(text, &server, &error)) {
      facts.servers.push_back(platform::FormatDnsServer(server));
    }
  }
  return facts;
}

}  // namespace

int RunInfo(const CliContext& context) {
  bool json = false;
  for (const std::string& arg : context.args) {
    if (arg == "--json") {
      json = true;
    } else if (LooksLikeOption(arg)) {
      return UsageError("unknown option " + arg);
    } else {
      return UsageError("info takes no arguments");
    }
  }
  // A malformed --dns-server is a usage error here as for every command.
  for (const std::string& text : context.dnsServers) {
    platform::DnsServerAddress server;
    std::string error;
    if (!platform::ParseDnsServer(text, &server, &error)) {
      return UsageError(error);
    }
  }

  InfoReport report;
  report.version = kVersionText;
  report.folders = GatherFolders(context);
  report.rulePack = GatherRulePack(context);
  report.database = GatherDatabase(context);
  report.dns = GatherDns(context);

  const std::string text = json ? InfoJson(report) : InfoText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return report.failed() ? kExitRefused : kExitOk;
}

}  // namespace velmora::cli
