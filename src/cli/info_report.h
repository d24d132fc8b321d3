// What `velmora-cli info` tells: the files, folders and settings a run
// would use, as plain data gathered by the command (info.cc), written for
// people (one fact a line) or as one JSON document for scripts.

#ifndef VELMORA_CLI_INFO_REPORT_H_
#define VELMORA_CLI_INFO_REPORT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "dns/dns_client.h"
#include "resolve/database_layout.h"
#include "rules/rule_pack.h"

namespace velmora::cli {

struct InfoReport {
  std::string version;

  struct Folders {
    std::string app;  // ends in the separator
    // Whether the app folder takes files; when not, the window keeps its
    // settings and results in the user's folders.
    bool appWritable = false;
    std::string userSettings;
    std::string userResults;
    std::string userData;
    // Whether userData holds a Country.mmdb, which the window opens in
    // place of the app folder's when that folder cannot be written.
    bool userDatabase = false;
  } folders;

  struct RulePackFacts {
    std::string path;
    std::string error;  // the loader's message; empty when it loaded
    size_t entries = 0;
    size_t modes = 0;
    size_t aliases = 0;
    DatasetInfo dataset;
  } rulePack;

  struct DatabaseFacts {
    std::string path;
    bool fromOption = false;  // --country-db named it
    std::string error;        // missing or not openable; empty when open
    DatabaseLayout layout;
    std::vector<std::string> warnings;  // LayoutWarnings
  } database;

  struct DnsFacts {
    std::vector<std::string> servers;  // "ADDR:PORT", in the order asked
    bool fromOption = false;           // --dns-server gave them
    std::string error;  // the system's configuration could not be read
    size_t inFlight = 0;
    double rate = 0;  // 0: no cap
    // Whether the servers were asked for names that do not exist, and
    // those that answered with addresses.
    bool probed = false;
    std::vector<dns::NameRewriter> rewriters;
  } dns;

  // Whether a file or the DNS configuration could not be read.
  bool failed() const {
    return !rulePack.error.empty() || !database.error.empty() ||
           !dns.error.empty();
  }
};

// One "Label: value" line per fact, each ended by a line feed.
std::string InfoText(const InfoReport& report);

// The JSON document (schema "info/v1"; docs/cli.md describes it).
std::string InfoJson(const InfoReport& report);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_INFO_REPORT_H_
