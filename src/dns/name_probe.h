// Finding the DNS servers that answer names that do not exist.
//
// Many ISP and hotel resolvers answer a name that does not exist with an
// address of their own (a search or portal page) instead of NXDOMAIN. A
// dead domain of a mail list would then get that page's country. The
// client asks every server, on its own, for a few random names that no one
// has (RandomProbeNames); a server that gives addresses for them rewrites
// NXDOMAIN, and from then on its A and AAAA answers made only of those
// addresses count as NXDOMAIN (RewriteFilter). An honest server (NXDOMAIN,
// REFUSED, no answer) changes nothing.

#ifndef VELMORA_DNS_NAME_PROBE_H_
#define VELMORA_DNS_NAME_PROBE_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dns/dns_client.h"

namespace velmora::dns {

// Random names a probe asks each server about, each for A and AAAA.
constexpr size_t kProbeNames = 3;

// `count` names that no one has, new at every call.
std::vector<std::string> RandomProbeNames(size_t count);

// The addresses each server gave for names that do not exist, and the
// judgement of later answers by them. Thread-safe; cheap while no server
// rewrites.
class RewriteFilter {
 public:
  // `addresses[i]`: what server i gave, each 4 or 16 bytes in network
  // order; empty for a server that did not rewrite.
  void Set(std::vector<std::vector<std::string>> addresses) EXCLUDES(mutex_);

  // Whether `records`, server `server`'s answer to a question of `type`,
  // holds addresses of that type and only addresses that server gives for
  // names that do not exist.
  bool Rewritten(int server, uint16_t type,
                 const std::vector<DnsRecord>& records) const EXCLUDES(mutex_);

 private:
  std::atomic<bool> any_{false};
  mutable Mutex mutex_;
  std::vector<std::vector<std::string>> addresses_ GUARDED_BY(mutex_);
};

// One probe: counts its questions' ends, keeps what each server gave and
// lets callers wait for the end.
class NameProbeRun {
 public:
  // `servers` as FormatDnsServer writes them; `questions` to wait for.
  NameProbeRun(std::vector<std::string> servers, size_t questions);

  size_t questions() const { return questions_; }

  // The end of a question asked of server `server` alone: its reply
  // (null when none came). True for the last question's end.
  bool Answered(size_t server, uint16_t type, const unsigned char* bytes,
                int length) EXCLUDES(mutex_);

  // What each server gave, for RewriteFilter::Set.
  std::vector<std::vector<std::string>> Addresses() const EXCLUDES(mutex_);

  // Marks the probe ended and wakes the waiters.
  void End() EXCLUDES(mutex_);
  bool Ended() const EXCLUDES(mutex_);
  // Waits for the end.
  NameProbeResult Wait() const EXCLUDES(mutex_);

 private:
  const std::vector<std::string> servers_;
  const size_t questions_;
  const std::chrono::steady_clock::time_point started_;

  mutable Mutex mutex_;
  mutable CondVar ended_{&mutex_};
  size_t answered_ GUARDED_BY(mutex_) = 0;
  bool done_ GUARDED_BY(mutex_) = false;
  double milliseconds_ GUARDED_BY(mutex_) = 0;
  // By server: the addresses it gave, in bytes, in the order first given.
  std::vector<std::vector<std::string>> addresses_ GUARDED_BY(mutex_);
};

}  // namespace velmora::dns

#endif  // VELMORA_DNS_NAME_PROBE_H_
