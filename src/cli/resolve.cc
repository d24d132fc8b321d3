// velmora-cli resolve [--mode MODE] [--explain] DOMAIN...: the country of
// each domain through the resolver chain, as a sort would count it (the
// domain as given, the country of the name it is asked by: its ASCII
// form), or why it went where it did, as the rows of sort's explanation.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/explain_csv.h"
#include "cli/options.h"
#include "cli/resources.h"
#include "resolve/country_resolver.h"

namespace velmora::cli {

int RunResolve(const CliContext& context) {
  std::string modeText;
  bool explain = false;
  std::vector<std::string> domains;
  OptionReader reader(context.args, {{"--mode", true, "--mode needs a mode"},
                                     {"--explain", false}});
  for (OptionReader::Argument arg; reader.Next(&arg);) {
    if (!arg.status.ok()) return UsageError(arg.status.message());
    if (arg.Is("--mode")) {
      if (arg.value.empty()) return UsageError("--mode needs a mode");
      modeText = arg.value;
    } else if (arg.Is("--explain")) {
      explain = true;
    } else if (LooksLikeOption(arg.text)) {
      // No domain starts with a dash.
      return UsageError("unknown option " + arg.text);
    } else {
      domains.push_back(arg.text);
    }
  }
  if (domains.empty()) return UsageError("resolve needs at least one DOMAIN");

  ClassifyResources resources;
  if (const int code = LoadClassifyResources(context, modeText, &resources);
      code != kExitOk) {
    return code;
  }

  const CountryResolver resolver(&resources.rules, resources.dns.get(),
                                 resources.database.get());
  // Before the first question, as a run does: a server that answers names
  // that do not exist is said once, and its made-up answers disregarded.
  resolver.BeginRun(resources.mode.id);
  for (const std::string& notice : resolver.RunNotices(resources.mode.id)) {
    std::fprintf(stderr, "%s\n", notice.c_str());
  }
  std::string out = explain ? ExplainCsvHeader() : std::string();
  for (const std::string& domain : domains) {
    std::string name;
    if (const Status converted = resolver.NameToAsk(domain, &name);
        !converted.ok()) {
      std::fprintf(stderr,
                   "%s: could not be converted to its ASCII form (%s): "
                   "classified as written.\n",
                   domain.c_str(), converted.message().c_str());
    }
    ResolveNotes notes;
    notes.explain = explain;
    // As in the sort's table: no control character of a name is printed.
    const std::string country = ReplaceControls(
        resolver.ResolveCountry(name, resources.mode.id, &notes), ' ');
    if (explain) {
      Explanation row;
      row.domain = domain;
      row.ascii = AsciiLower(name);
      row.lines = 1;
      row.country = country;
      row.step = notes.step;
      row.detail = notes.detail;
      AppendExplainCsvRow(row, &out);
    } else {
      out += domain + "\t" + country + "\n";
    }
    // Each domain as soon as it is known: DNS may take its time.
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  return kExitOk;
}

}  // namespace velmora::cli
