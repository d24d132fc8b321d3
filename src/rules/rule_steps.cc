/*
 * Turns the words of a rule pack into enum values, and a null MX policy back into its word, by
 * searching one small constant table per set.
 */
#include "rules/rule_steps.h"

#include <utility>

namespace velmora {

namespace {

// N is deduced from the table, so a new row is searched with no count to update.
template <typename T, size_t N>
std::optional<T> Named(const std::pair<std::string_view, T> (&names)[N],
                       std::string_view name) {
  for (const auto& [text, value] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, ResolverStep> kResolverSteps[] = {
    {"mx", ResolverStep::kMx},
    {"domain", ResolverStep::kDomain},
    {"tld", ResolverStep::kTld},
};

constexpr std::pair<std::string_view, NullMxPolicy> kNullMxPolicies[] = {
    {"stop", NullMxPolicy::kStop},
    {"skip_domain", NullMxPolicy::kSkipDomain},
    {"continue", NullMxPolicy::kContinue},
};

constexpr std::pair<std::string_view, AddressType> kAddressTypes[] = {
    {"A", AddressType::kA},
    {"AAAA", AddressType::kAaaa},
};

constexpr std::pair<std::string_view, MxOrder> kMxOrders[] = {
    {"asc", MxOrder::kAscending},
    {"desc", MxOrder::kDescending},
};

}  // namespace

std::optional<ResolverStep> ResolverStepNamed(std::string_view name) {
  return Named(kResolverSteps, name);
}

std::optional<NullMxPolicy> NullMxPolicyNamed(std::string_view name) {
  return Named(kNullMxPolicies, name);
}

// The view points into a string literal, so it outlives the call; a policy without a row gives an
// empty view.
std::string_view NullMxPolicyName(NullMxPolicy policy) {
  for (const auto& [text, value] : kNullMxPolicies) {
    if (value == policy) return text;
  }
  return std::string_view();
}

std::optional<AddressType> AddressTypeNamed(std::string_view name) {
  return Named(kAddressTypes, name);
}

std::optional<MxOrder> MxOrderNamed(std::string_view name) {
  return Named(kMxOrders, name);
}

bool AsksDns(const ModeSteps& mode) {
  for (const ResolverStep step : mode.order) {
    // Any step but kTld counts as asking, including one added to the enum later: {kTld} gives
    // false, {kTld, kMx} true, an empty order false.
    if (step != ResolverStep::kTld) return true;
  }
  return false;
}

}  // namespace velmora
