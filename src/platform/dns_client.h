// The system's DNS resolver, standing where the Windows DNS API would: a
// standard recursive query for one name and type, answered as the ordered
// records of the answer section.
//
// Implementations are safe to call from any number of threads at once, and a
// slow question never holds up the answers to other questions. Every call
// returns within a bounded time: with the default options a silent server is
// given up after 3 s (a 1 s try, then a 2 s one), and no call waits longer
// than 5 s whatever the options.
//
// The client made by NewDnsClient keeps answers for their TTL (at most a
// day), NXDOMAIN and no-data answers for the SOA's negative time (RFC 2308,
// at most 3 hours; 5 s without an SOA) and failures for 2 s.

#ifndef VELMORA_PLATFORM_DNS_CLIENT_H_
#define VELMORA_PLATFORM_DNS_CLIENT_H_

#include <cstdint>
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
};

struct DnsAnswer {
  DnsStatus status = DnsStatus::kOtherFailure;
  std::vector<DnsRecord> records;  // answer section, in order
};

// Counters for tests and benchmarks.
struct DnsClientStats {
  uint64_t queries = 0;       // calls of Query
  uint64_t cacheHits = 0;     // answered from the cache
  uint64_t sharedWaits = 0;   // joined a question already on the wire
  uint64_t sent = 0;          // questions put on the wire
};

class DnsClient {
 public:
  virtual ~DnsClient() = default;

  // Asks for records of `type` under `name`. Never throws.
  virtual DnsAnswer Query(const std::string& name, uint16_t type) = 0;

  virtual DnsClientStats Stats() const = 0;
};

struct DnsClientOptions {
  // "ADDR", "ADDR:PORT", "[V6ADDR]" or "[V6ADDR]:PORT". Empty: the system's
  // configuration (/etc/resolv.conf).
  std::vector<std::string> servers;
  // Time allowed for one try against one server, and tries per server.
  int timeoutMs = 1000;
  int tries = 2;
  // Bound on remembered answers.
  size_t cacheCapacity = 200000;
};

// A client with the process's shared answer cache. Returns nullptr with a
// message in `*error` when the options or the system configuration are
// unusable.
std::unique_ptr<DnsClient> NewDnsClient(const DnsClientOptions& options,
                                        std::string* error);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_DNS_CLIENT_H_
