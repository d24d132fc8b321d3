// velmora-cli info [--json]: what a run would use, so that a user can tell
// which files, data and DNS settings are in play and how old the data is.

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "base/status.h"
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
  folders.appWritable =
      platform::CanCreateFilesIn(platform::RealFileSystem(), context.appDirectory)
          .ok();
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
  if (const Status loaded = LoadRulePackFile(facts.path, &rules);
      !loaded.ok()) {
    facts.error = loaded.message();
    return facts;
  }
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
  // The database's open reports its failures as exceptions, for their
  // "MmdbErrors" messages; nothing else is caught.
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

// Asks the servers a run would ask, each on its own, for names that do not
// exist: a run's first questions are these.
void ProbeServers(const CliContext& context, InfoReport::DnsFacts* facts) {
  dns::DnsClientOptions options;
  options.servers = context.dnsServers;
  std::unique_ptr<dns::DnsClient> client;
  if (!dns::NewDnsClient(options, &client).ok()) return;
  client->StartNameProbe();
  const dns::NameProbeResult probe = client->NameProbe();
  facts->probed = probe.probed;
  facts->rewriters = probe.rewriters;
}

InfoReport::DnsFacts GatherDns(const CliContext& context) {
  InfoReport::DnsFacts facts;
  facts.inFlight = context.dnsInFlight;
  facts.rate = context.dnsRate;
  facts.fromOption = !context.dnsServers.empty();
  if (!facts.fromOption) {
    if (const Status s = dns::SystemDnsServers(&facts.servers); !s.ok()) {
      facts.error = s.message();
      return facts;
    }
  }
  for (const std::string& text : context.dnsServers) {
    dns::DnsServerAddress server;
    // Checked by the caller: every text reads.
    if (dns::ParseDnsServer(text, &server).ok()) {
      facts.servers.push_back(dns::FormatDnsServer(server));
    }
  }
  ProbeServers(context, &facts);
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
    dns::DnsServerAddress server;
    if (const Status s = dns::ParseDnsServer(text, &server); !s.ok()) {
      return UsageError(s.message());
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
