#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// What the reader made of each argument: "name=value" for an option,
// "!error" for a missing value, the text for any other argument.
std::vector<std::string> Read(const std::vector<std::string>& args) {
  OptionReader reader(args, {{"--mode", true},
                             {"--dns-rate", true, "--dns-rate needs a rate"},
                             {"--quiet", false}});
  std::vector<std::string> out;
  for (OptionReader::Argument arg; reader.Next(&arg);) {
    if (!arg.status.ok()) {
      out.push_back("!" + arg.status.message());
    } else if (arg.option != nullptr) {
      out.push_back(arg.option->name + "=" + arg.value);
    } else {
      out.push_back(arg.text);
    }
  }
  return out;
}

TEST(OptionReaderTest, TellsOptionsTheirValuesAndOtherArguments) {
  using Texts = std::vector<std::string>;
  const struct {
    Texts args;
    Texts read;
  } cases[] = {
      {{}, {}},
      {{"--mode", "tld", "list.txt"}, {"--mode=tld", "list.txt"}},
      {{"--mode=tld"}, {"--mode=tld"}},
      {{"--mode="}, {"--mode="}},                   // empty, not missing
      {{"--mode", "--quiet"}, {"--mode=--quiet"}},  // a value is a value
      {{"--mode=a=b"}, {"--mode=a=b"}},
      {{"--quiet", "x"}, {"--quiet=", "x"}},
      {{"--quiet=1"}, {"--quiet=1"}},  // a flag takes none
      {{"--modes", "--mod", "-m"}, {"--modes", "--mod", "-m"}},
      {{"list.txt", "--mode"}, {"list.txt", "!--mode needs a value"}},
      {{"--dns-rate"}, {"!--dns-rate needs a rate"}},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& arg : c.args) args += "[" + arg + "]";
    EXPECT_EQ(Read(c.args), c.read) << args;
  }
}

TEST(OptionReaderTest, LooksLikeOption) {
  EXPECT_TRUE(LooksLikeOption("-x"));
  EXPECT_TRUE(LooksLikeOption("--mode"));
  EXPECT_FALSE(LooksLikeOption("-"));
  EXPECT_FALSE(LooksLikeOption(""));
  EXPECT_FALSE(LooksLikeOption("list-1.txt"));
}

}  // namespace
}  // namespace velmora::cli
