// The commands of velmora-cli. Each returns the process's exit code.

#ifndef VELMORA_CLI_COMMANDS_H_
#define VELMORA_CLI_COMMANDS_H_

#include <string>

#include "base/status.h"
#include "cli/cli_context.h"

namespace velmora::cli {

// sort's worker threads unless --threads says otherwise: the window's
// default.
constexpr int kDefaultThreadCount = 10;

// check-rules [FILE]: loads a rule pack as the window does at start-up.
int RunCheckRules(const CliContext& context);
// info [--json]: what a run would use: the version, the folders, the rule
// pack, the country database and the DNS settings.
int RunInfo(const CliContext& context);
// modes: the rule pack's modes, one "<id>\t<key>\t<label>" line each.
int RunModes(const CliContext& context);
// A rule pack loader's failure: its message as the only line on stderr.
void PrintRulePackError(const Status& failure);
// lookup IP...: "<ip>\t<country>" per address from the app folder's
// Country.mmdb.
int RunLookup(const CliContext& context);
// resolve [--mode MODE] DOMAIN...: "<domain>\t<country>" per domain
// through the resolver chain.
int RunResolve(const CliContext& context);
// sort [--mode MODE] [--threads N] [--delay-ms MS] [--output-dir DIR]
// [--json FILE] [--quiet] [--resume | --again] LIST: one run of the engine
// (or the rest of an unfinished one), then the final table on stdout and a
// summary on stderr.
int RunSort(const CliContext& context);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_COMMANDS_H_
