// libFuzzer target: a rule pack document and a domain, split at the first
// zero byte of the input (no zero byte: the whole input is the document and
// the domain is empty). When the pack loads, a resolver chain with no DNS
// client and no database must classify the domain under every mode exactly
// as the pack's TLD tokens and aliases say, whatever the two hold; and the
// name the domain is asked by is the domain itself when it is plain ASCII,
// else plain ASCII, or the domain as written when it has no ASCII form
// (a backslash in it doubled for the DNS client).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "resolve/country_resolver.h"
#include "rules/rule_pack.h"
#include "rules/rule_steps.h"
#include "rules/rule_tables.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// `name` without one final dot, unless that is all it is: "example.de."
// is "example.de", as in DNS.
std::string WithoutFinalDot(const std::string& name) {
  return name.size() > 1 && name.back() == '.'
             ? name.substr(0, name.size() - 1)
             : name;
}

// The first TLD pair in table order whose token ends `domain`, ASCII case
// and a final dot of either ignored; written out plainly to compare the
// resolver with.
bool FirstMatch(const velmora::RuleTables& tables, const std::string& domain,
                std::string* country) {
  const std::string lowerDomain = velmora::AsciiLower(WithoutFinalDot(domain));
  for (const auto& [token, name] : tables.tldMatches) {
    const std::string lowerToken = velmora::AsciiLower(WithoutFinalDot(token));
    if (!lowerToken.empty() && lowerDomain.size() >= lowerToken.size() &&
        lowerDomain.compare(lowerDomain.size() - lowerToken.size(),
                            lowerToken.size(), lowerToken) == 0) {
      *country = name;
      return true;
    }
  }
  return false;
}

// `text` as the DNS client must be handed it to ask for it: each
// backslash doubled, since the client reads one as the start of an escape.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool IsPlainAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string document = input.substr(0, split);
  const std::string domain =
      split == std::string::npos ? std::string() : input.substr(split + 1);

  std::string name;
  const bool converted = velmora::CountryResolver(nullptr, nullptr, nullptr)
                             .NameToAsk(domain, &name)
                             .ok();
  if (IsPlainAscii(domain)) {
    Check(converted && name == Escaped(domain));
  } else {
    Check(converted ? IsPlainAscii(name) : name == Escaped(domain));
  }

  velmora::ActiveRules rules;
  if (!velmora::ApplyRulePack(document, &rules).ok()) return 0;
  const velmora::CountryResolver resolver(&rules, nullptr, nullptr);

  std::string byTld = "stale";
  const bool found = resolver.ResolveByTld(domain, &byTld);
  std::string expected;
  Check(found == FirstMatch(rules.tables, domain, &expected));
  if (found) Check(byTld == expected);

  // Aliases: one replacement, by the lower-cased name, never chained.
  const std::string aliased = found ? resolver.ApplyAlias(byTld) : "";
  if (found) {
    const auto alias = rules.tables.aliasMap.find(velmora::AsciiLower(byTld));
    Check(aliased ==
          (alias == rules.tables.aliasMap.end() ? byTld : alias->second));
  }

  // Without DNS and database, "mx" and "domain" find nothing, so a mode
  // gives the aliased TLD country when its order holds "tld".
  size_t checked = 0;
  for (const velmora::ModeSteps& mode : rules.modes) {
    if (++checked > 16) break;
    bool tld = false;
    for (const velmora::ResolverStep step : mode.order) {
      tld = tld || step == velmora::ResolverStep::kTld;
    }
    const std::string country = resolver.ResolveCountry(domain, mode.id);
    // A match whose name is empty counts as nothing found.
    Check(country == (tld && found && !byTld.empty() ? aliased : ""));
  }
  return 0;
}
