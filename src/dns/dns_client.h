// The system's DNS resolver, standing where the Windows DNS API would: a
// standard recursive query for one name and type, answered as the ordered
// records of the answer section.
//
// Implementations are safe to call from any number of threads at once, and a
// slow question never holds up the answers to other questions.
//
// The client made by NewDnsClient:
// - keeps answers for their TTL (at most a day), NXDOMAIN and no-data
//   answers for the SOA's negative time (RFC 2308, at most 3 hours; 5 s
//   without an SOA) and failures for 2 s;
// - keeps at most `inFlight` questions on the wire and sends at most
//   `ratePerSecond` a second; questions a caller waits for go before
//   questions asked ahead of need;
// - loses no answer to a dropped packet: a question that got no answer
//   (time-out, server failure, refused, no server reachable) is asked again
//   after a back-off. With the default options a silent server is given up
//   after about 6.5 s on the wire: a 1 s try and a 2 s one, 0.5 s of
//   back-off, then the two tries again. Real answers (NXDOMAIN, no data, a
//   null MX) are final at once.

#ifndef VELMORA_DNS_DNS_CLIENT_H_
#define VELMORA_DNS_DNS_CLIENT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

// DNS record types by number.
constexpr uint16_t kDnsTypeA = 1;
constexpr uint16_t kDnsTypeCname = 5;
constexpr uint16_t kDnsTypeMx = 15;
constexpr uint16_t kDnsTypeAaaa = 28;

// One record of an answer section.
struct DnsRecord {
  uint16_t type = 0;
  uint32_t ttl = 0;
  // A: 4 bytes, AAAA: 16 bytes, network order. Empty for other types.
  std::string address;
  // MX: the exchange's host name, "." for the root (a null MX).
  // CNAME: the canonical name.
  std::string name;
  // MX: the preference.
  uint16_t preference = 0;
};

enum class DnsStatus {
  kOk,             // an answer; records may still be empty (no data)
  kNameError,      // NXDOMAIN
  kServerFailure,  // SERVFAIL, REFUSED or another error code
  kTimeout,        // no server answered in time
  kOtherFailure,   // malformed answer, connection failure, bad name...
  kCancelled,      // a look-ahead question withdrawn before it was sent
};

// Whether `status` means that DNS gave no answer, after every try: the
// servers timed out, failed, refused or could not be reached.
inline bool DnsNeverAnswered(DnsStatus status) {
  return status == DnsStatus::kTimeout || status == DnsStatus::kServerFailure;
}

struct DnsAnswer {
  DnsStatus status = DnsStatus::kOtherFailure;
  std::vector<DnsRecord> records;  // answer section, in order
};

// Counters for tests and benchmarks.
struct DnsClientStats {
  uint64_t queries = 0;       // calls of Query and QueryAhead
  uint64_t cacheHits = 0;     // answered from the cache
  uint64_t sharedWaits = 0;   // joined a question already on the wire
  uint64_t sent = 0;          // questions put on the wire
  uint64_t aheadQueries = 0;  // calls of QueryAhead
  uint64_t reasked = 0;       // questions asked again after no answer
  uint64_t withdrawn = 0;     // look-ahead questions withdrawn unsent
};

// Runs once with the answer of a question asked ahead.
using DnsAnswerCallback = std::function<void(const DnsAnswer&)>;

class DnsClient {
 public:
  virtual ~DnsClient() = default;

  // Asks for records of `type` under `name`. Never throws.
  virtual DnsAnswer Query(const std::string& name, uint16_t type) = 0;

  // Asks ahead of need, without waiting, sharing the answer cache and the
  // questions on the wire with Query. True with `*answer` when the answer is
  // at hand; otherwise false, and `done` runs once, later, on a thread of
  // the client: it must be quick and must not block. This one asks as Query
  // does, waiting for the answer.
  virtual bool QueryAhead(const std::string& name, uint16_t type,
                          DnsAnswer* answer, DnsAnswerCallback done);

  // Withdraws the look-ahead questions not yet sent: their `done` runs with
  // kCancelled, unless a caller of Query waits for the same question, which
  // then goes on as that caller's.
  virtual void CancelAhead() {}

  // How many look-ahead questions are worth having outstanding at once:
  // more would only wait for the in-flight window or the rate cap.
  virtual size_t AheadWindow() const { return 1; }

  virtual DnsClientStats Stats() const = 0;
};

inline bool DnsClient::QueryAhead(const std::string& name, uint16_t type,
                                  DnsAnswer* answer, DnsAnswerCallback) {
  *answer = Query(name, type);
  return true;
}

// The in-flight window a client keeps unless told otherwise, and the
// bounds of what a user may set: c-ares tells the questions on the wire
// apart by a 16-bit id.
constexpr size_t kDefaultDnsInFlight = 1000;
constexpr size_t kMaxDnsInFlight = 20000;
constexpr double kMaxDnsRate = 1000000;

struct DnsClientOptions {
  // "ADDR", "ADDR:PORT", "[V6ADDR]" or "[V6ADDR]:PORT". Empty: the system's
  // configuration (/etc/resolv.conf).
  std::vector<std::string> servers;
  // Time allowed for one try against one server, and tries per server.
  int timeoutMs = 1000;
  int tries = 2;
  // A question that got no answer after its tries is asked again this many
  // times, after `reaskDelayMs`, doubled each time.
  int reasks = 1;
  int reaskDelayMs = 500;
  // Questions on the wire at once, and sent a second (0: no cap).
  size_t inFlight = kDefaultDnsInFlight;
  double ratePerSecond = 0;
  // Bound on remembered answers.
  size_t cacheCapacity = 200000;
};

// A client with the process's shared answer cache. Returns nullptr with a
// message in `*error` when the options or the system configuration are
// unusable.
std::unique_ptr<DnsClient> NewDnsClient(const DnsClientOptions& options,
                                        std::string* error);

// The servers of the system's configuration, in its order, as
// FormatDnsServer writes them: those a client made without `servers` asks.
// False with a message when the configuration cannot be read.
bool SystemDnsServers(std::vector<std::string>* servers, std::string* error);

}  // namespace velmora::platform

#endif  // VELMORA_DNS_DNS_CLIENT_H_
