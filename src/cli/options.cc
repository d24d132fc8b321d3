/*
 * Matches each argument against the table by exact name or name plus "=", and moves next_ past
 * what it used. An argument that fits no rule, such as a flag written "--json=1", comes back with
 * a null option.
 */
#include "cli/options.h"

#include <utility>

namespace velmora::cli {

bool LooksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

OptionReader::OptionReader(std::vector<std::string> args,
                           std::vector<OptionRule> table)
    : args_(std::move(args)), table_(std::move(table)) {}

bool OptionReader::Next(Argument* argument) {
  if (next_ >= args_.size()) return false;
  *argument = Argument();
  argument->text = args_[next_++];
  const std::string& text = argument->text;
  for (const OptionRule& rule : table_) {
    // A shared prefix is not yet a match: "--dns-rates" passes this test for "--dns-rate", fails
    // both branches below and goes on to the next rule.
    if (text.compare(0, rule.name.size(), rule.name) != 0) continue;
    if (text.size() == rule.name.size()) {
      // Points into table_, so it is valid only while the reader lives.
      argument->option = &rule;
      if (!rule.takesValue) return true;
      if (next_ >= args_.size()) {
        argument->status = Status::Error(
            rule.usage.empty() ? rule.name + " needs a value" : rule.usage);
        return true;
      }
      argument->value = args_[next_++];
      return true;
    }
    if (rule.takesValue && text[rule.name.size()] == '=') {
      argument->option = &rule;
      argument->value = text.substr(rule.name.size() + 1);
      return true;
    }
  }
  return true;
}

}  // namespace velmora::cli
