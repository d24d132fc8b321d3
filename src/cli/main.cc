// velmora-cli: the engine without a window, for servers, scripts and tests.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/help.h"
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
      {"modes", RunModes},
      {"lookup", RunLookup},
      {"resolve", RunResolve},
      {"sort", RunSort},
  };
  return commands;
}

// Takes the value of a global option given as "--opt VALUE" or
// "--opt=VALUE". Returns false when the value is missing.
bool TakeValue(int argc, char** argv, int* i, const char* option,
               std::string* value) {
  const size_t n = std::strlen(option);
  const char* arg = argv[*i];
  if (arg[n] == '=') {
    *value = arg + n + 1;
    return true;
  }
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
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

bool IsOption(const char* arg, const char* option) {
  const size_t n = std::strlen(option);
  return std::strncmp(arg, option, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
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
  const char* commandName = nullptr;
  bool helpWanted = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Help is given once every option is read: it lists the modes of the
    // app folder that --app-dir names, wherever that option stands.
    if (std::strcmp(arg, "--help") == 0) {
      helpWanted = true;
      continue;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s\n", kVersion);
      return kExitOk;
    }
    if (IsOption(arg, "--app-dir")) {
      if (!TakeValue(argc, argv, &i, "--app-dir", &appDir) || appDir.empty()) {
        return UsageError("--app-dir needs a folder");
      }
      continue;
    }
    if (IsOption(arg, "--dns-server")) {
      std::string server;
      if (!TakeValue(argc, argv, &i, "--dns-server", &server) || server.empty()) {
        return UsageError("--dns-server needs an address");
      }
      context.dnsServers.push_back(server);
      continue;
    }
    if (IsOption(arg, "--dns-in-flight")) {
      std::string text;
      unsigned long count = 0;
      if (!TakeValue(argc, argv, &i, "--dns-in-flight", &text) ||
          !ParseCount(text, 1, platform::kMaxDnsInFlight, &count)) {
        return UsageError("--dns-in-flight needs a number from 1 to " +
                          std::to_string(platform::kMaxDnsInFlight));
      }
      context.dnsInFlight = count;
      continue;
    }
    if (IsOption(arg, "--dns-rate")) {
      std::string text;
      unsigned long rate = 0;
      if (!TakeValue(argc, argv, &i, "--dns-rate", &text) ||
          !ParseCount(text, 0,
                      static_cast<unsigned long>(platform::kMaxDnsRate),
                      &rate)) {
        return UsageError(
            "--dns-rate needs a number of questions a second (0: no cap)");
      }
      context.dnsRate = static_cast<double>(rate);
      continue;
    }
    if (commandName == nullptr) {
      if (arg[0] == '-' && arg[1] != '\0') {
        return UsageError(std::string("unknown option ") + arg);
      }
      commandName = arg;
      continue;
    }
    context.args.push_back(arg);
  }
  if (commandName == nullptr && !helpWanted) {
    return UsageError("no command given");
  }

  // Absolute, so that the result directory is reported by its full path.
  context.appDirectory =
      appDir.empty() ? GetAppDirectory() : platform::AbsolutePath(appDir);
  if (!context.appDirectory.empty() &&
      !platform::IsPathSeparator(context.appDirectory.back())) {
    context.appDirectory.push_back(platform::kPathSeparator);
  }

  const std::string command = commandName == nullptr ? "" : commandName;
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
  return UsageError(std::string("unknown command ") + commandName);
}

}  // namespace velmora::cli

int main(int argc, char** argv) { return velmora::cli::Main(argc, argv); }
