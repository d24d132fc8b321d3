/*
 * Checks the functions that turn the names in a rule pack into typed values, and the test for
 * whether a mode needs DNS. A name that matches gives its enumerator and any other text tried here
 * gives an empty result, so callers must test the result before using it.
 */
#include "rules/rule_steps.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Names are the document's, byte for byte: no case folding, no blanks, no
// prefixes.
TEST(RuleStepsTest, EachNameStandsForOneValueAndNothingElseForAny) {
  EXPECT_EQ(ResolverStepNamed("mx"), ResolverStep::kMx);
  EXPECT_EQ(ResolverStepNamed("domain"), ResolverStep::kDomain);
  EXPECT_EQ(ResolverStepNamed("tld"), ResolverStep::kTld);
  EXPECT_EQ(NullMxPolicyNamed("stop"), NullMxPolicy::kStop);
  EXPECT_EQ(NullMxPolicyNamed("skip_domain"), NullMxPolicy::kSkipDomain);
  EXPECT_EQ(NullMxPolicyNamed("continue"), NullMxPolicy::kContinue);
  EXPECT_EQ(AddressTypeNamed("A"), AddressType::kA);
  EXPECT_EQ(AddressTypeNamed("AAAA"), AddressType::kAaaa);
  EXPECT_EQ(MxOrderNamed("asc"), MxOrder::kAscending);
  EXPECT_EQ(MxOrderNamed("desc"), MxOrder::kDescending);

  // This list holds std::string so that "mx" followed by a NUL keeps its length of three. As a
  // plain C string it would end at the NUL and match "mx".
  for (const std::string& name :
       std::vector<std::string>{"", "MX", "Mx", "mx ", " mx", "tlds", "td",
                                std::string("mx\0", 3)}) {
    EXPECT_FALSE(ResolverStepNamed(name)) << name;
  }
  for (const char* name : {"", "Stop", "STOP", "skip-domain", "skip"}) {
    EXPECT_FALSE(NullMxPolicyNamed(name)) << name;
  }
  for (const char* name : {"", "a", "aaaa", "AA", "AAAAA", "MX", "A "}) {
    EXPECT_FALSE(AddressTypeNamed(name)) << name;
  }
  for (const char* name : {"", "DESC", "Asc", "ascending", "des"}) {
    EXPECT_FALSE(MxOrderNamed(name)) << name;
  }
}

TEST(RuleStepsTest, AModeAsksDnsWhenAStepOtherThanTldIsInIt) {
  // Sets nothing but the order, since that is what the answer should depend on. An empty order and
  // one with just kTld ask nothing, while kTld followed by kDomain does, so the steps after the
  // first count as well.
  const auto mode = [](std::initializer_list<ResolverStep> order) {
    ModeSteps steps;
    steps.order = order;
    return steps;
  };
  EXPECT_FALSE(AsksDns(mode({})));
  EXPECT_FALSE(AsksDns(mode({ResolverStep::kTld})));
  EXPECT_TRUE(AsksDns(mode({ResolverStep::kMx})));
  EXPECT_TRUE(AsksDns(mode({ResolverStep::kTld, ResolverStep::kDomain})));
}

}  // namespace
}  // namespace velmora
