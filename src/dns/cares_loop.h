// One c-ares channel and the thread that drives it.
//
// c-ares channels are not safe to share between threads, so the channel is
// touched by its own thread only: callers hand questions over through a
// queue (DnsSendQueue) and a wake-up (SocketWait), the thread starts them
// with ares_query as the in-flight window and the rate cap allow, and waits
// on the channel's sockets, the wake-up, the channel's next time-out and the
// queue's next ready question. Answers are handed back through each
// question's callback, called on the loop thread; a callback must be quick
// and must not block.
//
// The channel's UDP sockets get a receive buffer sized for the window (a
// burst of answers to every question on the wire must fit); when the system
// grants less, the window's bound narrows to what the buffer holds. The
// window itself adapts to the server (DnsSendQueue).

#ifndef VELMORA_DNS_CARES_LOOP_H_
#define VELMORA_DNS_CARES_LOOP_H_

#include <ares.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dns/dns_send_queue.h"
#include "dns/dns_servers.h"
#include "platform/socket_wait.h"

namespace velmora::platform {

struct CaresLoopOptions {
  // Empty: the system's configuration.
  std::vector<DnsServerAddress> servers;
  int timeoutMs = 1000;
  int tries = 2;
  // Questions on the wire at once, and sent a second (0: no cap).
  size_t window = 1000;
  double ratePerSecond = 0;
};

// The status a look-ahead question withdrawn before it was sent is ended
// with; no c-ares status has this value.
constexpr int kCaresWithdrawn = -1;

class CaresLoop {
 public:
  using Callback = DnsSendQueue::Callback;

  CaresLoop() = default;
  // Cancels what is pending (each callback then runs with ARES_ECANCELLED or
  // ARES_EDESTRUCTION) and joins the thread.
  ~CaresLoop();

  CaresLoop(const CaresLoop&) = delete;
  CaresLoop& operator=(const CaresLoop&) = delete;

  // Sets up the channel and starts the thread. False with a message on
  // failure.
  bool Start(const CaresLoopOptions& options, std::string* error);

  // Queues a recursive query of class IN, asked ahead of need or for a
  // caller who waits (sent first). The callback runs exactly once, possibly
  // before Submit returns if the loop is stopping.
  void Submit(const std::string& name, uint16_t type, bool ahead,
              Callback callback);
  // The same, sent no earlier than `due`.
  void SubmitLater(const std::string& name, uint16_t type, bool ahead,
                   DnsSendQueue::Clock::time_point due, Callback callback);

  // Ends every look-ahead question not yet sent with kCaresWithdrawn, on
  // the loop thread.
  void WithdrawAhead();

  // The number of servers the channel asks; known after Start.
  size_t ServerCount() const { return serverCount_; }

 private:
  using Question = DnsSendQueue::Question;
  // What c-ares carries for a question on the wire.
  struct Sent {
    CaresLoop* loop;
    Callback callback;
    DnsSendQueue::Clock::time_point at;
  };

  static void OnSocketState(void* data, ares_socket_t fd, int readable,
                            int writable);
  static void OnAnswer(void* arg, int status, int timeouts,
                       unsigned char* bytes, int length);
  void Enqueue(Question question,
               std::optional<DnsSendQueue::Clock::time_point> due);
  void FitWindowToBuffer(ares_socket_t fd);
  void Run();
  void Wake();

  ares_channel channel_ = nullptr;
  SocketWait wait_;
  size_t serverCount_ = 0;
  int receiveBuffer_ = 0;
  std::thread thread_;

  Mutex mutex_;
  DnsSendQueue sendQueue_ GUARDED_BY(mutex_){1, 0, DnsSendQueue::Clock::now()};
  std::vector<Question> withdrawn_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;

  // Sockets of the channel and whether c-ares wants to write on them;
  // loop thread only.
  std::unordered_map<ares_socket_t, bool> sockets_;
};

}  // namespace velmora::platform

#endif  // VELMORA_DNS_CARES_LOOP_H_
