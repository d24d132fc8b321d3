// velmora-cli: the engine without a window, for servers, scripts and tests.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "platform/app_directory.h"
#include "platform/file_system.h"
#include "platform/sockets.h"
#include "platform/terminal.h"
#include "rules/rule_tables.h"

namespace velmora::cli {

namespace {

struct Command {
  const char* name;
  int (*run)(const CliContext&);
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"check-rules", RunCheckRules},
      {"info", RunInfo},
      {"modes", RunModes},
      {"lookup", RunLookup},
      {"resolve", RunResolve},
      {"sort", RunSort},
  };
  return commands;
}

// A whole decimal number in [min, max].
bool ParseCount(const std::string& text, unsigned long min, unsigned long max,
                unsigned long* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < min || n > max) return false;
  *value = n;
  return true;
}

std::string DnsInFlightProblem() {
  return "--dns-in-flight needs a number from 1 to " +
         std::to_string(platform::kMaxDnsInFlight);
}

constexpr char kDnsRateProblem[] =
    "--dns-rate needs a number of questions a second (0: no cap)";

// The global options: taken wherever they stand, before or after the
// command.
std::vector<OptionRule> GlobalOptions() {
  return {{"--help", false},
          {"--version", false},
          {"--app-dir", true, "--app-dir needs a folder"},
          {"--country-db", true, "--country-db needs a file"},
          {"--dns-server", true, "--dns-server needs an address"},
          {"--dns-in-flight", true, DnsInFlightProblem()},
          {"--dns-rate", true, kDnsRateProblem}};
}

}  // namespace

int UsageError(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "velmora-cli: %s\n\n", problem.c_str());
  std::fputs(ShortUsage().c_str(), stderr);
  return kExitUsage;
}

namespace {

bool IsCommand(const std::string& name) {
  for (const Command& command : Commands()) {
    if (name == command.name) return true;
  }
  return name == "help";
}

// --help, help, help COMMAND and COMMAND --help: the help on stdout, with
// the modes of the app folder's rule pack (or why there are none).
int PrintHelp(const CliContext& context, const std::string& command) {
  if (!command.empty() && !IsCommand(command)) {
    return UsageError("unknown command " + command);
  }
  ActiveRules rules;
  HelpContext help;
  help.appDirectory = context.appDirectory;
  if (LoadRulePackFile(context.appDirectory + "rulepack.json", &rules,
                       &help.packError)) {
    help.pack = &rules.pack;
  }
  const std::string text =
      command.empty() ? FullHelp(help) : CommandHelp(command, help);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace

int Main(int argc, char** argv) {
  platform::UseLineFeedOutput();
  CliContext context;
  std::string appDir;
  std::optional<std::string> commandName;
  bool helpWanted = false;
  OptionReader reader(std::vector<std::string>(argv + 1, argv + argc),
                      GlobalOptions());
  for (OptionReader::Argument arg; reader.Next(&arg);) {
    if (!arg.error.empty()) return UsageError(arg.error);
    const std::string& value = arg.value;
    // Help is given once every option is read: it lists the modes of the
    // app folder that --app-dir names, wherever that option stands.
    if (arg.Is("--help")) {
      helpWanted = true;
    } else if (arg.Is("--version")) {
      std::printf("%s\n", kVersionText);
      return kExitOk;
    } else if (arg.Is("--app-dir")) {
      if (value.empty()) return UsageError(arg.option->usage);
      appDir = value;
    } else if (arg.Is("--country-db")) {
      if (value.empty()) return UsageError(arg.option->usage);
      // Absolute, so that messages and info name the file in full.
      context.countryDatabase = platform::AbsolutePath(value);
    } else if (arg.Is("--dns-server")) {
      if (value.empty()) return UsageError(arg.option->usage);
      context.dnsServers.push_back(value);
    } else if (arg.Is("--dns-in-flight")) {
      unsigned long count = 0;
      if (!ParseCount(value, 1, platform::kMaxDnsInFlight, &count)) {
        return UsageError(arg.option->usage);
      }
      context.dnsInFlight = count;
    } else if (arg.Is("--dns-rate")) {
      unsigned long rate = 0;
      if (!ParseCount(value, 0,
                      static_cast<unsigned long>(platform::kMaxDnsRate),
                      &rate)) {
        return UsageError(arg.option->usage);
      }
      context.dnsRate = static_cast<double>(rate);
    } else if (commandName) {
      context.args.push_back(arg.text);
    } else if (LooksLikeOption(arg.text)) {
      return UsageError("unknown option " + arg.text);
    } else {
      commandName = arg.text;
    }
  }
  if (!commandName && !helpWanted) {
    return UsageError("no command given");
  }

  // Absolute, so that the result directory is reported by its full path.
  context.appDirectory =
      appDir.empty() ? GetAppDirectory() : platform::AbsolutePath(appDir);
  if (!context.appDirectory.empty() &&
      !platform::IsPathSeparator(context.appDirectory.back())) {
    context.appDirectory.push_back(platform::kPathSeparator);
  }

  const std::string command = commandName.value_or("");
  if (helpWanted) return PrintHelp(context, command == "help" ? "" : command);
  if (command == "help") {
    if (context.args.size() > 1) return UsageError("help takes one COMMAND");
    return PrintHelp(context, context.args.empty() ? "" : context.args[0]);
  }

  // As the window starts: DNS and address look-ups need sockets.
  if (!platform::StartSockets()) {
    std::fputs("velmora-cli: Windows sockets initialization failed.\n", stderr);
    return kExitRefused;
  }

  for (const Command& entry : Commands()) {
    if (command == entry.name) return entry.run(context);
  }
  return UsageError("unknown command " + command);
}

}  // namespace velmora::cli

int main(int argc, char** argv) { return velmora::cli::Main(argc, argv); }
