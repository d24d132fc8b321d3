// A DNS relay on 127.0.0.1 that holds every question for a while before it
// passes it on to a server on 127.0.0.1: in front of the real test server,
// a slow or lossy network. UDP and TCP on one port, like a server.
//
// Answers go back as soon as the upstream server gives them. Over UDP the
// relay can also add jitter (a further random delay of up to `jitter` per
// question) and lose answers: at random (a share of them, from a seeded
// generator, so a run can be repeated) or the first answers to every
// question (so a test knows which tries fail). The delay can be changed while
// the relay runs (a slow period, then a quick one).
//
// It can also lie as many ISP and hotel resolvers do
// (SetRewriteNameErrors): a UDP answer of NXDOMAIN or REFUSED to an A or
// AAAA question goes back as an answer with one address of the relay's
// choosing. In front of the test server, which is authoritative for the
// test zones and refuses every other name, the relay then answers every
// name that does not exist, truly the names that do.
//
// UDP questions go upstream from one socket under ids of the relay's own
// (at most 65,536 outstanding), so thousands in flight cost no more than
// one; its sockets have large receive buffers, so the relay itself does not
// drop what it is sent.

#ifndef VELMORA_TESTS_SUPPORT_DELAY_PROXY_H_
#define VELMORA_TESTS_SUPPORT_DELAY_PROXY_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace velmora::testing {

class DelayProxy {
 public:
  DelayProxy() = default;
  ~DelayProxy();

  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  // Listens on a free port of 127.0.0.1 and relays to 127.0.0.1:`upstream`.
  // False with Error() when it cannot.
  bool Start(uint16_t upstream, std::chrono::milliseconds delay);
  void Stop();

  // Applies to questions that arrive from now on.
  void SetDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
  // Set before Start.
  void SetJitter(std::chrono::milliseconds jitter) {
    jitterMs_ = jitter.count();
  }
  // Loses each UDP answer with probability `share` (0 to 1), drawn from a
  // generator seeded with `seed`.
  void SetAnswerLoss(double share, uint64_t seed) {
    lossShare_ = share;
    seed_ = seed;
  }
  // Loses the first `count` UDP answers to every distinct question (same
  // name, type and class), whatever else is lost.
  void SetLoseFirstAnswers(int count) { loseFirst_ = count; }
  // Passes at most `count` UDP questions to the server at once (0: no
  // limit), the rest waiting in order: a server on the same cores would
  // drop a burst of thousands from its receive buffer, and the relay stands
  // for a network, not for a server that cannot keep up.
  void SetUpstreamWindow(int count) { upstreamWindow_ = count; }

  // Rewrites NXDOMAIN and REFUSED answers to A and AAAA questions into
  // `ipv4` and `ipv6` (numeric addresses; an empty one leaves that type's
  // answers alone). Set before Start.
  void SetRewriteNameErrors(const std::string& ipv4, const std::string& ipv6);

  uint16_t Port() const { return port_; }
  // "127.0.0.1:PORT", as a DNS client takes it.
  std::string Address() const;
  const std::string& Error() const { return error_; }
  // Questions passed on so far (UDP datagrams and TCP chunks).
  int64_t Relayed() const { return relayed_; }
  // UDP answers the relay lost on purpose.
  int64_t AnswersLost() const { return answersLost_; }

 private:
  void Run();

  uint16_t upstream_ = 0;
  uint16_t port_ = 0;
  int udp_ = -1;
  int udpUpstream_ = -1;
  int listener_ = -1;
  int wake_ = -1;
  std::atomic<int64_t> delayMs_{0};
  int64_t jitterMs_ = 0;
  double lossShare_ = 0;
  uint64_t seed_ = 1;
  int loseFirst_ = 0;
  int upstreamWindow_ = 0;
  // The addresses rewritten answers give, in network order; empty: none.
  std::string rewriteA_;
  std::string rewriteAaaa_;
  std::atomic<int64_t> relayed_{0};
  std::atomic<int64_t> answersLost_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::string error_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_DELAY_PROXY_H_
