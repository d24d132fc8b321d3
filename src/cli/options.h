// OptionReader: the one option parser of velmora-cli. It reads a command
// line's arguments in order and tells the options of a table from the other
// arguments: an option that takes a value is given as "--name VALUE" or
// "--name=VALUE", a flag only as "--name". What a value means, and what the
// other arguments are, is the caller's: the global options (main.cc) and
// each command read their own table with the same rules.
//
//   OptionReader reader(args, {{"--mode", true}, {"--quiet", false}});
//   for (OptionReader::Argument arg; reader.Next(&arg);) {
//     if (!arg.status.ok()) return UsageError(arg.status.message());
//     if (arg.Is("--mode")) ...
//     else if (LooksLikeOption(arg.text)) return UsageError("unknown option " +
//     arg.text);
//   }

#ifndef VELMORA_CLI_OPTIONS_H_
#define VELMORA_CLI_OPTIONS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace velmora::cli {

struct OptionRule {
  OptionRule(std::string name, bool takesValue, std::string usage = "")
      : name(std::move(name)),
        takesValue(takesValue),
        usage(std::move(usage)) {}

  std::string name;  // "--threads"
  bool takesValue;
  // The usage error when no value follows (the caller may give it for a
  // value it refuses, too); empty: "<name> needs a value".
  std::string usage;
};

// Whether `arg` is written as an option ("-x", "--name"): no list, domain
// or address starts with a dash, and "-" alone is none.
bool LooksLikeOption(const std::string& arg);

class OptionReader {
 public:
  struct Argument {
    // The table's entry, or null for any other argument.
    const OptionRule* option = nullptr;
    std::string value;  // the option's value
    std::string text;   // the argument as given
    // A failure when the option's value is missing: the usage error.
    Status status;

    bool Is(const std::string& name) const {
      return option != nullptr && option->name == name;
    }
  };

  OptionReader(std::vector<std::string> args, std::vector<OptionRule> table);

  // Reads the next argument, with its value when it is an option that takes
  // one; false when there is none left.
  bool Next(Argument* argument);

 private:
  const std::vector<std::string> args_;
  const std::vector<OptionRule> table_;
  size_t next_ = 0;
};

}  // namespace velmora::cli

#endif  // VELMORA_CLI_OPTIONS_H_
