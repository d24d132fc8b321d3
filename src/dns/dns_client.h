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
//   because tries timed out (or no server was reachable) is asked again
//   after a back-off. With the default options a silent server is given up
//   after about 6.5 s on the wire: a 1 s try and a 2 s one, 0.5 s of
//   back-off, then the two tries again;
// - takes REFUSED as the server's policy: the next server is asked, and a
//   question every server refused is final at once;
// - asks again for about a second after SERVFAIL, which a resolver may
//   give for a moment (and caches briefly), twice: after 0.25 s and 0.5 s.
// Real answers (NXDOMAIN, no data, a null MX) are final at once.
// - when asked (StartNameProbe), finds the servers that answer names that
//   do not exist with addresses of their own, and takes their A and AAAA
//   answers made only of those addresses as NXDOMAIN.

#ifndef VELMORA_DNS_DNS_CLIENT_H_
#define VELMORA_DNS_DNS_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace velmora::dns {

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

// What became of a question. An answer, NXDOMAIN, a time-out or a server
// that failed are all results the caller reads (the resolver chain turns
// every one but an answer into "found nothing"), not failures of the
// client, so Query returns them in the answer rather than as a Status; a
// Status is what the client's own set-up and configuration return.
enum class DnsStatus {
  kOk,             // an answer; records may still be empty (no data)
  kNameError,      // NXDOMAIN
  kServerFailure,  // SERVFAIL, REFUSED or another error code
  kTimeout,        // no server answered in time
  kOtherFailure,   // malformed answer, connection failure, bad name...
  kCancelled,      // a look-ahead question withdrawn before it was sent
  kClientFailure,  // the client could not ask at all (see Failure())
};

// Whether `status` means that DNS gave no answer, after every try: the
// servers timed out, failed, refused or could not be reached, or the
// client itself could no longer ask them.
inline bool DnsNeverAnswered(DnsStatus status) {
  return status == DnsStatus::kTimeout ||
         status == DnsStatus::kServerFailure ||
         status == DnsStatus::kClientFailure;
}

struct DnsAnswer {
  DnsStatus status = DnsStatus::kOtherFailure;
  std::vector<DnsRecord> records;  // answer section, in order
  // kNameError given in place of an A or AAAA answer made only of the
  // addresses its server gives for names that do not exist (NameProbe).
  bool rewritten = false;
  // Until when the client answers the same from its cache (the answer's
  // TTL, bounded as the cache bounds it): what was found from it may be
  // used as long. Not after it was received for an answer the cache does
  // not keep.
  std::chrono::steady_clock::time_point expires{};
};

// A server that answers names that do not exist (an ISP's or a hotel's
// resolver sending every mistyped name to a page of its own), and the
// addresses it gave for them, as text, in the order first given.
struct NameRewriter {
  std::string server;  // as FormatDnsServer writes it
  std::vector<std::string> addresses;
};

// What the last probe for such servers found.
struct NameProbeResult {
  bool probed = false;  // a probe was made and has ended
  std::vector<NameRewriter> rewriters;
  // Its questions (names x types x servers) and how long it took.
  size_t questions = 0;
  double milliseconds = 0;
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

  // Asks every server on its own (not over the client's failover) for the
  // A and AAAA records of a few random names that cannot exist, each
  // question once per round over the servers and never asked again: with
  // the default options a silent server holds the probe about 3 s. Other
  // questions wait meanwhile, so every answer they get is judged by what
  // the probe found: from then on an A or AAAA answer of a server that
  // gave addresses for those names, made only of those addresses, is
  // NXDOMAIN (`rewritten`). Does not wait; a probe under way is not
  // started again.
  virtual void StartNameProbe() {}
  // What the last probe found, once it has ended (waits for it). Not
  // `probed` when none was started.
  virtual NameProbeResult NameProbe() const { return {}; }

  // Why the client cannot ask any more (its event loop failed), after
  // which its questions end with kClientFailure; Ok while it can.
  virtual Status Failure() const { return Status::Ok(); }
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
  // A question whose tries timed out (or reached no server) is asked again
  // this many times, after `reaskDelayMs`, doubled each time.
  int reasks = 1;
  int reaskDelayMs = 500;
  // Questions on the wire at once, and sent a second (0: no cap).
  size_t inFlight = kDefaultDnsInFlight;
  double ratePerSecond = 0;
  // Bound on remembered answers.
  size_t cacheCapacity = 200000;
};

// Makes a client with the process's shared answer cache in `*client`.
// Fails, leaving `*client` empty, when the options or the system
// configuration are unusable.
Status NewDnsClient(const DnsClientOptions& options,
                    std::unique_ptr<DnsClient>* client);

// The servers of the system's configuration, in its order, as
// FormatDnsServer writes them: those a client made without `servers` asks.
// Fails when the configuration cannot be read.
Status SystemDnsServers(std::vector<std::string>* servers);

}  // namespace velmora::dns

#endif  // VELMORA_DNS_DNS_CLIENT_H_
