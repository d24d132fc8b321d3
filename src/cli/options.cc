#include "cli/options.h"

#include <utility>

namespace velmora::cli {

bool LooksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

OptionReader::OptionReader(std::vector<std::string> args,
                           std::vector<OptionSpec> table)
    : args_(std::move(args)), table_(std::move(table)) {}

bool OptionReader::Next(Argument* argument) {
  if (next_ >= args_.size()) return false;
  *argument = Argument();
  argument->text = args_[next_++];
  const std::string& text = argument->text;
  for (const OptionSpec& spec : table_) {
    if (text.compare(0, spec.name.size(), spec.name) != 0) continue;
    if (text.size() == spec.name.size()) {
      argument->option = &spec;
      if (!spec.takesValue) return true;
      if (next_ >= args_.size()) {
        argument->error =
            spec.usage.empty() ? spec.name + " needs a value" : spec.usage;
        return true;
      }
      argument->value = args_[next_++];
      return true;
    }
    if (spec.takesValue && text[spec.name.size()] == '=') {
      argument->option = &spec;
      argument->value = text.substr(spec.name.size() + 1);
      return true;
    }
  }
  return true;
}

}  // namespace velmora::cli
