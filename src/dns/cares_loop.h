// One event-loop thread driving c-ares channels, and the walk of each
// question over the servers.
//
// c-ares channels are not safe to share between threads, so the channels
// are touched by their own thread only: callers hand questions over through
// a queue (DnsSendQueue) and a wake-up (SocketWait), the thread starts them
// as the in-flight window and the rate cap allow, and waits on the
// channels' sockets, the wake-up, the channels' next time-out and the
// queue's next ready question. Answers are handed back through each
// question's callback, called on the loop thread; a callback must be quick
// and must not block.
//
// The walk over the servers is the loop's own, not c-ares's, because what
// an answer that is no answer means differs by its kind (c-ares 1.18 sends
// every kind on the same way and reports them all alike). A question is
// tried on the servers in their order, round after round (`tries` rounds,
// the time allowed for a try doubling each round: c-ares's own order), one
// try a step, each on a channel that holds that one server and that
// round's time-out:
// - an answer (records, no data, NXDOMAIN) or FORMERR ends the walk;
// - REFUSED or NOTIMP is the server's policy: that server is not asked
//   again in this walk;
// - SERVFAIL, or nothing listening: that server is passed over too, as
//   c-ares does;
// - a time-out goes on to the next server, which may be the same one in
//   the next round.
// A walk that ran out of servers and rounds ends, in this order of
// precedence, as a time-out (ARES_ETIMEOUT: some try timed out, so a packet
// may have been lost), an unreadable reply (ARES_EBADRESP), a server
// failure (ARES_ESERVFAIL), nothing listening (ARES_ECONNREFUSED), or
// refused by every server asked (ARES_EREFUSED). What is worth asking again
// is the client's to decide.
//
// The channels' UDP sockets get a receive buffer sized for the window (a
// burst of answers to every question on the wire must fit); when the
// system grants less, the window's bound narrows to what the buffer holds.
// The window itself adapts to the server (DnsSendQueue).
//
// When the wait on the sockets fails, the loop cannot go on: it keeps the
// reason (Failure()), ends every question it holds with kCaresLoopFailed,
// and so every question handed to it afterwards.

#ifndef VELMORA_DNS_CARES_LOOP_H_
#define VELMORA_DNS_CARES_LOOP_H_

#include <ares.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "base/status.h"
#include "base/thread_annotations.h"
#include "dns/dns_send_queue.h"
#include "dns/dns_servers.h"
#include "platform/socket_wait.h"

namespace velmora::dns {

struct CaresLoopOptions {
  // Empty: the system's configuration.
  std::vector<DnsServerAddress> servers;
  // Time allowed for a try in the first round (doubled each round), and
  // the rounds over the servers.
  int timeoutMs = 1000;
  int tries = 2;
  // Questions on the wire at once, and sent a second (0: no cap).
  size_t window = 1000;
  double ratePerSecond = 0;
};

// Statuses a question may end with besides c-ares's own, which never take
// these values: a look-ahead question withdrawn before it was sent, and a
// question of a loop that failed (see Failure()).
constexpr int kCaresWithdrawn = -1;
constexpr int kCaresLoopFailed = -2;

class CaresLoop {
 public:
  using Callback = DnsSendQueue::Callback;

  CaresLoop() = default;
  // Stops (below) and closes the channels.
  ~CaresLoop();

  // Ends the thread, whose last act cancels what is pending (each callback
  // then runs with ARES_ECANCELLED), and joins it; from then on a question
  // submitted ends at once the same way. For an owner of several loops
  // whose callbacks submit to each other: all stop before any goes away.
  void Stop();

  CaresLoop(const CaresLoop&) = delete;
  CaresLoop& operator=(const CaresLoop&) = delete;

  // Sets up the channels and starts the thread.
  Status Start(const CaresLoopOptions& options);

  // Queues a recursive query of class IN, asked ahead of need or for a
  // caller who waits (sent first). The callback runs exactly once, possibly
  // before Submit returns if the loop is stopping or has failed.
  void Submit(const std::string& name, uint16_t type, bool ahead,
              Callback callback);
  // The same, sent no earlier than `due`.
  void SubmitLater(const std::string& name, uint16_t type, bool ahead,
                   DnsSendQueue::Clock::time_point due, Callback callback);

  // Ends every look-ahead question not yet sent with kCaresWithdrawn, on
  // the loop thread.
  void WithdrawAhead();

  // Asks `server` (an index into Servers()) alone, round after round as a
  // walk asks, at once: neither the window, the rate cap nor Hold keeps it
  // back, and it does not count in the window. For probing the servers.
  void SubmitToServer(const std::string& name, uint16_t type, size_t server,
                      Callback callback);
  // While held, questions wait in the queue unsent (SubmitToServer's go).
  void Hold(bool held);

  // The number of servers the loop asks, and the servers; known after
  // Start and never changed.
  size_t ServerCount() const { return serverCount_; }
  const std::vector<DnsServerAddress>& Servers() const { return servers_; }

  // Why the loop stopped asking, once its wait failed; Ok until then.
  Status Failure() const EXCLUDES(mutex_);

 private:
  using Question = DnsSendQueue::Question;
  using Clock = DnsSendQueue::Clock;
  struct Walk;
  // One channel: one server, one round's time-out.
  struct Channel {
    CaresLoop* loop = nullptr;
    ares_channel channel = nullptr;
    // When c-ares next wants its time-outs handled; loop thread only.
    std::optional<Clock::time_point> due;
  };
  // A socket of a channel, and whether c-ares wants to write on it.
  struct Socket {
    Channel* channel;
    bool write;
  };

  static void OnSocketState(void* data, ares_socket_t fd, int readable,
                            int writable);
  static void OnTry(void* arg, int status, int timeouts, unsigned char* bytes,
                    int length);
  Status OpenChannel(const DnsServerAddress& server, int timeoutMs,
                     Channel* channel);
  void Enqueue(Question question, std::optional<Clock::time_point> due);
  void FitWindowToBuffer(ares_socket_t fd);
  // Sends the walk's next try, or ends the walk when none is left.
  void NextTry(std::unique_ptr<Walk> walk);
  // `server`: whose reply `bytes` is, or -1.
  void EndWalk(std::unique_ptr<Walk> walk, int status,
               const unsigned char* bytes, int length, int server);
  // Starts the walk of `question` over the servers (or its one server).
  void StartWalk(Question question, bool counted);
  void Run();
  // How long the wait may last: the channels' time-outs and the queue's
  // next ready question, whichever comes first (negative: no limit).
  int WaitMs(std::optional<Clock::time_point> nextReady);
  void Wake();

  std::vector<DnsServerAddress> servers_;
  int tries_ = 0;
  // channels_[round * servers + server]; never resized after Start.
  std::vector<Channel> channels_;
  platform::SocketWait wait_;
  size_t serverCount_ = 0;
  int receiveBuffer_ = 0;
  std::thread thread_;

  mutable Mutex mutex_;
  DnsSendQueue sendQueue_ GUARDED_BY(mutex_){1, 0, Clock::now()};
  std::vector<Question> withdrawn_ GUARDED_BY(mutex_);
  // SubmitToServer's questions, not yet started.
  std::vector<Question> toServer_ GUARDED_BY(mutex_);
  bool held_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  Status failure_ GUARDED_BY(mutex_);

  // Loop thread only: the channels' sockets, and the status questions still
  // inside c-ares end with when the loop ends (ARES_ECANCELLED, or
  // kCaresLoopFailed after a failed wait).
  std::unordered_map<ares_socket_t, Socket> sockets_;
  int endStatus_ = ARES_ECANCELLED;
};

}  // namespace velmora::dns

#endif  // VELMORA_DNS_CARES_LOOP_H_
