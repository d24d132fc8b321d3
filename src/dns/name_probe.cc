#include "dns/name_probe.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "dns/dns_wire.h"
#include "platform/ip_address.h"

namespace velmora::dns {

namespace {

// The address of an A or AAAA record as text.
std::string AddressText(const std::string& bytes) {
  platform::IpAddress address;
  address.version = bytes.size() == 4 ? 4 : 6;
  std::copy(bytes.begin(), bytes.end(), address.bytes);
  return platform::FormatIpAddress(address);
}

bool IsAddressOf(uint16_t type, const DnsRecord& record) {
  return record.type == type &&
         record.address.size() == (type == kDnsTypeA ? 4u : 16u);
}

}  // namespace

// Which names. A rewriting resolver sends to its page the names a user may
// have mistyped: names under the real top-level domains, where the dead
// domains of a mail list are too. The names reserved by RFC 6761
// (.invalid, .test, .example) are no good: a resolver may answer them
// NXDOMAIN itself without asking anyone, and so without rewriting, which
// would hide the lie. So each name is a label of 20 random letters and
// digits (about 100 bits: no one has registered it, and no one will have
// before it is asked) under .com, .net or .org, shaped like the domains it
// stands for; new at every probe, so that no cache, ours or the server's,
// holds its answer.
std::vector<std::string> RandomProbeNames(size_t count) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr const char* kTopLevel[] = {".com", ".net", ".org"};
  // random_device alone may be weak on some C runtimes; the clock and an
  // address of this call make each probe's names differ all the same.
  std::random_device device;
  std::seed_seq seed{
      device(), device(),
      static_cast<unsigned>(
          std::chrono::steady_clock::now().time_since_epoch().count()),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(&device))};
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<size_t> letter(0, 25);
  std::uniform_int_distribution<size_t> any(0, sizeof kAlphabet - 2);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name(1, kAlphabet[letter(random)]);
    while (name.size() < 20) name += kAlphabet[any(random)];
    names.push_back(name + kTopLevel[i % 3]);
  }
  return names;
}

void RewriteFilter::Set(std::vector<std::vector<std::string>> addresses) {
  const bool any = std::any_of(
      addresses.begin(), addresses.end(),
      [](const std::vector<std::string>& given) { return !given.empty(); });
  MutexLock lock(&mutex_);
  addresses_ = std::move(addresses);
  any_.store(any, std::memory_order_release);
}

bool RewriteFilter::Rewritten(int server, uint16_t type,
                              const std::vector<DnsRecord>& records) const {
  if (!any_.load(std::memory_order_acquire) || server < 0 ||
      (type != kDnsTypeA && type != kDnsTypeAaaa)) {
    return false;
  }
  MutexLock lock(&mutex_);
  if (static_cast<size_t>(server) >= addresses_.size()) return false;
  const std::vector<std::string>& given =
      addresses_[static_cast<size_t>(server)];
  if (given.empty()) return false;
  bool some = false;
  for (const DnsRecord& record : records) {
    // The CNAMEs leading to the page's address are the page's too.
    if (!IsAddressOf(type, record)) continue;
    if (std::find(given.begin(), given.end(), record.address) == given.end()) {
      return false;
    }
    some = true;
  }
  return some;
}

NameProbeRun::NameProbeRun(std::vector<std::string> servers, size_t questions)
    : servers_(std::move(servers)),
      questions_(questions),
      started_(std::chrono::steady_clock::now()) {
  MutexLock lock(&mutex_);
  addresses_.resize(servers_.size());
}

bool NameProbeRun::Answered(size_t server, uint16_t type,
                            const unsigned char* bytes, int length) {
  // Only an answer with addresses tells anything: NXDOMAIN, no data,
  // REFUSED, a failure or silence is what an honest server may give.
  ParsedDnsAnswer parsed;
  const bool addresses = bytes != nullptr && length > 0 &&
                         ParseDnsAnswer(bytes, static_cast<size_t>(length),
                                        &parsed) &&
                         parsed.rcode == 0;
  MutexLock lock(&mutex_);
  if (addresses && server < addresses_.size()) {
    std::vector<std::string>& given = addresses_[server];
    for (const DnsRecord& record : parsed.records) {
      if (IsAddressOf(type, record) &&
          std::find(given.begin(), given.end(), record.address) ==
              given.end()) {
        given.push_back(record.address);
      }
    }
  }
  return ++answered_ == questions_;
}

std::vector<std::vector<std::string>> NameProbeRun::Addresses() const {
  MutexLock lock(&mutex_);
  return addresses_;
}

void NameProbeRun::End() {
  MutexLock lock(&mutex_);
  done_ = true;
  milliseconds_ = std::chrono::duration<double, std::milli>(
                      std::chrono::steady_clock::now() - started_)
                      .count();
  ended_.SignalAll();
}

bool NameProbeRun::Ended() const {
  MutexLock lock(&mutex_);
  return done_;
}

NameProbeResult NameProbeRun::Wait() const {
  MutexLock lock(&mutex_);
  while (!done_) ended_.Wait();
  NameProbeResult result;
  result.probed = true;
  result.questions = questions_;
  result.milliseconds = milliseconds_;
  for (size_t i = 0; i < addresses_.size(); ++i) {
    if (addresses_[i].empty()) continue;
    NameRewriter rewriter;
    rewriter.server = servers_[i];
    for (const std::string& bytes : addresses_[i]) {
      rewriter.addresses.push_back(AddressText(bytes));
    }
    result.rewriters.push_back(std::move(rewriter));
  }
  return result;
}

}  // namespace velmora::dns
