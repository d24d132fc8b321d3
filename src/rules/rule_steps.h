// What a mode runs and how its DNS steps ask, typed when a rule pack is
// installed: the steps of a mode's order, its null MX policy, the address
// types of "address_order" and the order of "mx_preference". The document's
// names stay in the RulePack for what is shown; the run compares no text.
// Each set's names are read here only, by the loader's checks and by the
// building of the active rules alike.

#ifndef VELMORA_RULES_RULE_STEPS_H_
#define VELMORA_RULES_RULE_STEPS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// A step of a mode's "order".
enum class ResolverStep {
  kMx,      // "mx": the countries of the domain's mail exchangers
  kDomain,  // "domain": the country of the domain's own addresses
  kTld,     // "tld": the top-level domain against the entries' tokens
};

// A mode's "null_mx": what a domain that takes no mail means.
enum class NullMxPolicy {
  kStop,        // "stop": the walk ends without a country
  kSkipDomain,  // "skip_domain": the "domain" step is passed over
  kContinue,    // "continue": the walk goes on
};

// An element of "address_order": the address records a host is asked for.
enum class AddressType { kA, kAaaa };  // "A", "AAAA"

// "mx_preference": the order in which mail exchangers are tried.
enum class MxOrder { kAscending, kDescending };  // "asc", "desc"

// The value a document's name stands for; nothing for a name outside the
// set (names compare byte for byte).
std::optional<ResolverStep> ResolverStepNamed(std::string_view name);
std::optional<NullMxPolicy> NullMxPolicyNamed(std::string_view name);
std::optional<AddressType> AddressTypeNamed(std::string_view name);
std::optional<MxOrder> MxOrderNamed(std::string_view name);
// The document's name of `policy` ("stop", "skip_domain", "continue").
std::string_view NullMxPolicyName(NullMxPolicy policy);

// A mode as the resolver chain runs it.
struct ModeSteps {
  int32_t id = 0;
  std::vector<ResolverStep> order;
  NullMxPolicy nullMx = NullMxPolicy::kStop;
};

// Whether any step of `mode` asks DNS ("mx" or "domain").
bool AsksDns(const ModeSteps& mode);

// How the DNS steps ask: the pack's "defaults", typed. A default-made one
// holds the pack's own defaults.
struct LookupOrder {
  std::vector<AddressType> addressOrder{AddressType::kA, AddressType::kAaaa};
  MxOrder mxOrder = MxOrder::kAscending;
};

}  // namespace velmora

#endif  // VELMORA_RULES_RULE_STEPS_H_
