// The two DNS questions of the resolver chain (the addresses of a host, the
// mail exchangers of a domain) and the two resolvers built on them.

#include "resolve/dns_lookups.h"

#include <algorithm>
#include <utility>

#include "platform/ip_address.h"

namespace velmora {

namespace {

// Notes an answer that DNS never gave, and how long what it says stands;
// true when `answer` holds records.
bool Answered(const dns::DnsAnswer& answer, ResolveNotes* notes) {
  if (notes != nullptr) {
    notes->reusableUntil = std::min(notes->reusableUntil, answer.expires);
  }
  if (notes != nullptr && dns::DnsNeverAnswered(answer.status)) {
    notes->dnsUnanswered = true;
  }
  return answer.status == dns::DnsStatus::kOk;
}

// What `answer` came to, judged before its records are looked at.
AnswerKind KindOf(const dns::DnsAnswer& answer) {
  switch (answer.status) {
    case dns::DnsStatus::kOk:
      return AnswerKind::kNoRecords;
    case dns::DnsStatus::kNameError:
      return answer.rewritten ? AnswerKind::kRewritten
                              : AnswerKind::kNoSuchName;
    default:
      return AnswerKind::kNoAnswer;
  }
}

// Why a host gave no country, from what its questions came to. An address
// the database does not place says most, then the rewriting server's
// addresses, then a question without an answer, then an answer without
// addresses; "no such domain" only when every question said so.
class HostWhy {
 public:
  void Add(AnswerKind kind) {
    if (kind != AnswerKind::kRecords) seen_[static_cast<size_t>(kind)] = true;
  }
  void NotPlaced(const std::string& address) {
    if (notPlaced_.empty()) notPlaced_ = address;
  }
  std::string Text() const {
    if (!notPlaced_.empty()) return notPlaced_ + " not in the database";
    if (Saw(AnswerKind::kRewritten)) {
      return "only addresses the server gives for names that do not exist";
    }
    if (Saw(AnswerKind::kNoAnswer)) return "no answer";
    if (Saw(AnswerKind::kNoSuchName) && !Saw(AnswerKind::kNoRecords)) {
      return "no such domain";
    }
    return "no address";
  }

 private:
  bool Saw(AnswerKind kind) const { return seen_[static_cast<size_t>(kind)]; }

  bool seen_[5] = {};
  std::string notPlaced_;
};

}  // namespace

std::vector<std::string> QueryAddressRecords(dns::DnsClient* dns,
                                             const std::string& name,
                                             uint16_t type, ResolveNotes* notes,
                                             AnswerKind* kind) {
  std::vector<std::string> addresses;
  if (kind != nullptr) *kind = AnswerKind::kNoAnswer;
  if (dns == nullptr) return addresses;
  if (type != dns::kDnsTypeA && type != dns::kDnsTypeAaaa) {
    return addresses;
  }
  const dns::DnsAnswer answer = dns->Query(name, type);
  if (kind != nullptr) *kind = KindOf(answer);
  if (!Answered(answer, notes)) return addresses;
  addresses.reserve(answer.records.size());
  for (const dns::DnsRecord& record : answer.records) {
    // Records of other types, such as the CNAMEs of an alias chain, are
    // passed over.
    if (record.type != type) continue;
    if (type == dns::kDnsTypeA) {
      if (record.address.size() != 4) continue;
      // Dotted decimal, as "%u.%u.%u.%u" writes it; this runs for nearly
      // every line of a sort.
      char text[16];
      char* end = text;
      for (size_t i = 0; i < 4; ++i) {
        if (i > 0) *end++ = '.';
        const unsigned byte = static_cast<unsigned char>(record.address[i]);
        if (byte >= 100) *end++ = static_cast<char>('0' + byte / 100);
        if (byte >= 10) *end++ = static_cast<char>('0' + byte / 10 % 10);
        *end++ = static_cast<char>('0' + byte % 10);
      }
      addresses.emplace_back(text, end);
    } else {
      if (record.address.size() != 16) continue;
      platform::IpAddress address;
      address.version = 6;
      record.address.copy(reinterpret_cast<char*>(address.bytes), 16);
      std::string text = platform::FormatIpAddress(address);
      // An address that cannot be written is dropped.
      if (!text.empty()) addresses.push_back(std::move(text));
    }
  }
  if (kind != nullptr && !addresses.empty()) *kind = AnswerKind::kRecords;
  return addresses;
}

std::vector<MxRecord> QueryMxRecords(dns::DnsClient* dns,
                                     const std::string& domain,
                                     ResolveNotes* notes, AnswerKind* kind) {
  std::vector<MxRecord> exchangers;
  if (kind != nullptr) *kind = AnswerKind::kNoAnswer;
  if (dns == nullptr) return exchangers;
  dns::DnsAnswer answer = dns->Query(domain, dns::kDnsTypeMx);
  if (kind != nullptr) *kind = KindOf(answer);
  if (!Answered(answer, notes)) return exchangers;
  exchangers.reserve(answer.records.size());
  for (dns::DnsRecord& record : answer.records) {
    if (record.type != dns::kDnsTypeMx) continue;
    exchangers.push_back(MxRecord{std::move(record.name), record.preference});
  }
  // Equal preferences keep the order of the answer.
  std::stable_sort(exchangers.begin(), exchangers.end(),
                   [](const MxRecord& a, const MxRecord& b) {
                     return a.preference < b.preference;
                   });
  if (kind != nullptr && !exchangers.empty()) *kind = AnswerKind::kRecords;
  return exchangers;
}

namespace {

// What a context without a lookup order reads: the rule pack's defaults.
const LookupOrder& LookupOf(const DnsLookupContext& context) {
  static const LookupOrder kPackDefaults;
  return context.lookup != nullptr ? *context.lookup : kPackDefaults;
}

}  // namespace

bool ResolveHostCountry(const DnsLookupContext& context,
                        const std::string& host, std::string* country,
                        std::string* why) {
  HostWhy none;
  AnswerKind kind;
  for (const AddressType addressType : LookupOf(context).addressOrder) {
    const uint16_t type = addressType == AddressType::kA
                              ? dns::kDnsTypeA
                              : dns::kDnsTypeAaaa;
    // Asked afresh for every type: the second family is queried only when
    // the first gave no country.
    for (const std::string& address :
         QueryAddressRecords(context.dns, host, type, context.notes,
                             why != nullptr ? &kind : nullptr)) {
      std::string name;
      if (CountryOfAddress(address, context.database, &name)) {
        *country = std::move(name);
        if (why != nullptr) *why = address;
        return true;
      }
      if (why != nullptr) none.NotPlaced(address);
    }
    if (why != nullptr) none.Add(kind);
  }
  if (why != nullptr) *why = none.Text();
  return false;
}

namespace {

// The caller's client, noting whether an answer was not at hand.
class WatchedDns : public dns::DnsClient {
 public:
  explicit WatchedDns(dns::DnsClient* dns) : dns_(dns) {}

  dns::DnsAnswer Query(const std::string& name, uint16_t type) override {
    dns::DnsAnswer answer = dns_->Query(name, type);
    if (answer.status == dns::DnsStatus::kCancelled) pending_ = true;
    return answer;
  }
  dns::DnsClientStats Stats() const override { return dns_->Stats(); }

  bool pending() const { return pending_; }

 private:
  dns::DnsClient* const dns_;
  bool pending_ = false;
};

}  // namespace

bool ResolveByMx(const DnsLookupContext& context, const std::string& domain,
                 std::string* country, bool* nullMx, std::string* why) {
  *nullMx = false;
  if (context.dns == nullptr) return false;
  MxProgress own;
  MxProgress& walk =
      context.mxProgress != nullptr ? *context.mxProgress : own;
  // Only a walk that is taken up again stops at an answer not at hand.
  const bool resumable = context.mxProgress != nullptr;
  WatchedDns watched(context.dns);
  DnsLookupContext step = context;
  step.dns = &watched;
  if (!walk.listed) {
    AnswerKind kind;
    walk.exchangers = QueryMxRecords(step.dns, domain, step.notes,
                                     why != nullptr ? &kind : nullptr);
    if (resumable && watched.pending()) return false;
    if (why != nullptr) {
      switch (kind) {
        case AnswerKind::kRecords:
          why->clear();
          break;
        case AnswerKind::kNoSuchName:
        case AnswerKind::kRewritten:
          *why = "no such domain";
          break;
        case AnswerKind::kNoRecords:
          *why = "no MX";
          break;
        case AnswerKind::kNoAnswer:
          *why = "no answer";
          break;
      }
    }
    // The whole list turns round, so equal preferences come in the reverse
    // of their ascending order too.
    if (LookupOf(context).mxOrder == MxOrder::kDescending) {
      std::reverse(walk.exchangers.begin(), walk.exchangers.end());
    }
    walk.listed = true;
  }
  std::string exchangerWhy;
  for (; walk.next < walk.exchangers.size(); ++walk.next) {
    const MxRecord& exchanger = walk.exchangers[walk.next];
    if (exchanger.exchange == ".") {
      // The domain says it takes no mail (RFC 7505); what that means is the
      // chain's policy.
      *nullMx = true;
      if (why != nullptr) *why += why->empty() ? "null MX" : ", null MX";
      return false;
    }
    const bool found =
        ResolveHostCountry(step, exchanger.exchange, country,
                           why != nullptr ? &exchangerWhy : nullptr);
    if (!found && resumable && watched.pending()) return false;
    if (why != nullptr) {
      // The exchanger that gave the country, or each one tried in turn.
      const std::string outcome = exchanger.exchange + " " + exchangerWhy;
      if (found) {
        *why = outcome;
      } else {
        *why += (why->empty() ? "" : ", ") + outcome;
      }
    }
    if (found) return true;
  }
  return false;
}

}  // namespace velmora
