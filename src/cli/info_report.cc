/*
 * Turns a gathered InfoReport into text or JSON without itself reading a file, folder or server.
 * InfoText joins the blocks its section helpers return, while InfoJson passes one JsonWriter
 * through helpers that append in call order, so each helper has to close what it opens. For the
 * rule pack and the database, a non-empty error stands in place of the details in both forms. The
 * two forms share no list of facts: one added to the text has to be added to the JSON by hand.
 */
#include "cli/info_report.h"

#include <algorithm>
#include <cstdio>

#include "base/json_writer.h"
#include "base/utc_time.h"
#include "resolve/country_resolver.h"

namespace velmora::cli {

namespace {

// Values start in one column, after the longest label.
constexpr size_t kValueColumn = 19;

// Pads to 19 characters, counting the colon, and keeps at least one space. "Built" takes 6 and
// gets 13 spaces; an 18-character label would take 19 and start its value one column late, so a
// longer label needs a larger kValueColumn.
std::string Line(const std::string& label, const std::string& value) {
  std::string line = label + ":";
  line.resize(std::max(line.size() + 1, kValueColumn), ' ');
  return line + value + "\n";
}

std::string OrNone(const std::string& text) {
  return text.empty() ? "none" : text;
}

std::string IpVersionsText(const DatabaseLayout& layout) {
  if (layout.hasIpv4 && layout.hasIpv6) return "IPv4 and IPv6";
  if (layout.hasIpv4) return "IPv4 only";
  if (layout.hasIpv6) return "IPv6 only";
  return "none";
}

// These words are the values of the JSON key "fields", so scripts may compare them. The switch has
// no default, which lets a compiler warn about an enumerator without a case.
const char* FieldsKey(CountryFields fields) {
  switch (fields) {
    case CountryFields::kNames:
      return "names";
    case CountryFields::kCodes:
      return "codes";
    case CountryFields::kNone:
      break;
  }
  return "none";
}

std::string FoldersText(const InfoReport::Folders& folders) {
  std::string out = Line(
      "App folder",
      folders.app + (folders.appWritable
                         ? ""
                         : " (cannot be written: the window keeps its "
                           "settings and results in the user's folders)"));
  const std::string noHome = "none (the system names no home folder)";
  out += Line("User settings",
              folders.userSettings.empty() ? noHome : folders.userSettings);
  out += Line("User results",
              folders.userResults.empty() ? noHome : folders.userResults);
  std::string data = folders.userData.empty() ? noHome : folders.userData;
  // The gathering code sets userDatabase only when userData is not empty, so this note cannot
  // follow the text about a missing home folder.
  if (folders.userDatabase) {
    data += folders.appWritable
                ? " (holds a Country.mmdb, which the window opens only when "
                  "the app folder cannot be written)"
                : " (holds the Country.mmdb the window opens)";
  }
  return out + Line("User data", data);
}

std::string RulePackText(const InfoReport::RulePackFacts& pack) {
  // After a failed load the counts and the dataset still hold their defaults; printing them would
  // show zeros as if they had been read.
  if (!pack.error.empty()) return Line("Rule pack", pack.path + ": " + pack.error);
  // Three counts of 20 digits make 88 characters with the words between them, so 64-bit sizes fit.
  char counts[128];
  std::snprintf(counts, sizeof counts, ": %zu entries, %zu modes, %zu aliases",
                pack.entries, pack.modes, pack.aliases);
  return Line("Rule pack", pack.path + counts) +
         Line("Rule pack dataset",
              "file " + OrNone(pack.dataset.file) + ", edition " +
                  OrNone(pack.dataset.edition) + ", sha256 " +
                  OrNone(pack.dataset.sha256) + ", built_at " +
                  OrNone(pack.dataset.built_at));
}

std::string DatabaseText(const InfoReport::DatabaseFacts& database) {
  const std::string path =
      database.path + (database.fromOption ? " (--country-db)" : "");
  // The layout is filled only once the database has opened, so with an error this line is the
  // whole section.
  if (!database.error.empty()) {
    return Line("Country database", path + ": " + database.error);
  }
  const DatabaseLayout& layout = database.layout;
  const std::string dataDate = DataDateOf(layout.description);
  std::string out = Line("Country database", path);
  out += Line("Database type", OrNone(layout.databaseType));
  out += Line("Description", OrNone(layout.description));
  // Zero counts as no build time; formatted, it would show a date in 1970.
  out += Line("Built", layout.buildEpoch == 0
                           ? "not recorded in the file"
                           : FormatUtcTime(static_cast<int64_t>(layout.buildEpoch)));
  // This date is taken from the description, not from buildEpoch, so either can be missing while
  // the other is there.
  out += Line("Data of", dataDate.empty() ? "not recorded in the file" : dataDate);
  out += Line("IP versions", IpVersionsText(layout));
  out += Line("Fields read", FieldsReadText(layout));
  for (const std::string& warning : database.warnings) {
    out += Line("Warning", warning);
  }
  return out;
}

std::string DnsText(const InfoReport::DnsFacts& dns) {
  std::string servers;
  for (const std::string& server : dns.servers) {
    servers += (servers.empty() ? "" : ", ") + server;
  }
  // An error replaces both the server list and the note on its source. An empty list without an
  // error reads "none".
  std::string out =
      Line("DNS servers",
           !dns.error.empty()
               ? dns.error
               : OrNone(servers) + (dns.fromOption
                                        ? " (--dns-server)"
                                        : " (the system's configuration)"));
  out += Line("DNS in flight", std::to_string(dns.inFlight));
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.0f questions a second", dns.rate);
  out += Line("DNS rate", dns.rate > 0 ? rate : "no cap");
  // Leaving the line out says that the servers were not asked, which differs from having asked and
  // found no rewriter.
  if (!dns.probed) return out;
  if (dns.rewriters.empty()) {
    return out + Line("Nonexistent names",
                      "no server gave addresses for random names");
  }
  for (const dns::NameRewriter& rewriter : dns.rewriters) {
    out += Line("Nonexistent names", NameRewriterMessage(rewriter));
  }
  return out;
}

// Keeps three states apart: null when the servers were not probed, an empty array when none gave
// addresses, otherwise one object per server. The key belongs to the top level, because DnsJson
// has closed its own object by then.
void RewritersJson(JsonWriter* json, const InfoReport::DnsFacts& dns) {
  json->Key("dns_rewrites_nxdomain");
  if (!dns.probed) {
    json->Null();
    return;
  }
  json->BeginArray();
  for (const dns::NameRewriter& rewriter : dns.rewriters) {
    json->BeginObject().Key("server").String(rewriter.server);
    json->Key("addresses").BeginArray();
    for (const std::string& address : rewriter.addresses) {
      json->String(address);
    }
    json->EndArray().EndObject();
  }
  json->EndArray();
}

// Writes only a value, so the caller must have written the key just before.
void StringOrNull(JsonWriter* json, const std::string& text) {
  if (text.empty()) {
    json->Null();
  } else {
    json->String(text);
  }
}

void FoldersJson(JsonWriter* json, const InfoReport::Folders& folders) {
  json->Key("folders").BeginObject();
  json->Key("app").String(folders.app);
  json->Key("app_writable").Bool(folders.appWritable);
  json->Key("user_settings");
  StringOrNull(json, folders.userSettings);
  json->Key("user_results");
  StringOrNull(json, folders.userResults);
  json->Key("user_data");
  StringOrNull(json, folders.userData);
  json->Key("user_country_database").Bool(folders.userDatabase);
  json->EndObject();
}

// With an error, the keys from "entries" on are left out, not set to null, so a reader has to test
// "error" first. Empty dataset fields stay empty strings here, where the text report says "none".
void RulePackJson(JsonWriter* json, const InfoReport::RulePackFacts& pack) {
  json->Key("rule_pack").BeginObject();
  json->Key("path").String(pack.path);
  json->Key("error");
  StringOrNull(json, pack.error);
  if (pack.error.empty()) {
    json->Key("entries").UInt(pack.entries);
    json->Key("modes").UInt(pack.modes);
    json->Key("aliases").UInt(pack.aliases);
    json->Key("dataset").BeginObject();
    json->Key("file").String(pack.dataset.file);
    json->Key("edition").String(pack.dataset.edition);
    json->Key("sha256").String(pack.dataset.sha256);
    json->Key("built_at").String(pack.dataset.built_at);
    json->EndObject();
  }
  json->EndObject();
}

void DatabaseJson(JsonWriter* json, const InfoReport::DatabaseFacts& database) {
  json->Key("country_database").BeginObject();
  json->Key("path").String(database.path);
  json->Key("from").String(database.fromOption ? "--country-db" : "app folder");
  json->Key("error");
  StringOrNull(json, database.error);
  if (database.error.empty()) {
    const DatabaseLayout& layout = database.layout;
    json->Key("type").String(layout.databaseType);
    json->Key("description").String(layout.description);
    json->Key("build_time");
    if (layout.buildEpoch == 0) {
      json->Null();
    } else {
      json->String(FormatIsoUtcTime(static_cast<int64_t>(layout.buildEpoch)));
    }
    json->Key("data_date");
    StringOrNull(json, DataDateOf(layout.description));
    // A database with both families gives [4, 6], one with neither an empty array.
    json->Key("ip_versions").BeginArray();
    if (layout.hasIpv4) json->UInt(4);
    if (layout.hasIpv6) json->UInt(6);
    json->EndArray();
    // "fields" is the short key for scripts; "fields_read" repeats the wording of the text report.
    json->Key("fields").String(FieldsKey(layout.fields));
    json->Key("fields_read").String(FieldsReadText(layout));
    json->Key("warnings").BeginArray();
    for (const std::string& warning : database.warnings) json->String(warning);
    json->EndArray();
  }
  json->EndObject();
}

// Unlike the two sections before it, this one keeps all its keys on an error, since the limits
// come from the options and not from the servers. A rate of 0 stays a number, where the text says
// "no cap".
void DnsJson(JsonWriter* json, const InfoReport::DnsFacts& dns) {
  json->Key("dns").BeginObject();
  json->Key("servers").BeginArray();
  for (const std::string& server : dns.servers) json->String(server);
  json->EndArray();
  json->Key("from").String(dns.fromOption ? "--dns-server" : "system");
  json->Key("error");
  StringOrNull(json, dns.error);
  json->Key("in_flight").UInt(dns.inFlight);
  json->Key("rate").Fixed(dns.rate, 0);
  json->EndObject();
}

}  // namespace

std::string InfoText(const InfoReport& report) {
  return Line("Version", report.version) + FoldersText(report.folders) +
         RulePackText(report.rulePack) + DatabaseText(report.database) +
         DnsText(report.dns);
}

std::string InfoJson(const InfoReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").String("info/v1");
  json.Key("version").String(report.version);
  FoldersJson(&json, report.folders);
  RulePackJson(&json, report.rulePack);
  DatabaseJson(&json, report.database);
  DnsJson(&json, report.dns);
  RewritersJson(&json, report.dns);
  json.EndObject();
  return json.Text();
}

}  // namespace velmora::cli
