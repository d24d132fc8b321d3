// One c-ares channel and the thread that drives it.
//
// c-ares channels are not safe to share between threads, so the channel is
// touched by its own thread only: callers hand questions over through a
// queue and wake the thread (SocketWait), which starts them with ares_query
// and waits on the channel's sockets, the wake-up and the channel's next
// time-out. Answers are handed back through each question's callback, called
// on the loop thread; a callback must be quick and must not block.

#ifndef VELMORA_PLATFORM_CARES_LOOP_H_
#define VELMORA_PLATFORM_CARES_LOOP_H_

#include <ares.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dns_servers.h"
#include "platform/socket_wait.h"

namespace velmora::platform {

struct CaresLoopOptions {
  // Empty: the system's configuration.
  std::vector<DnsServerAddress> servers;
  int timeoutMs = 1000;
  int tries = 2;
};

class CaresLoop {
 public:
  // Called once per question with the c-ares status and, when a message
  // arrived, its bytes (valid only during the call).
  using Callback =
      std::function<void(int status, const unsigned char* bytes, int length)>;

  CaresLoop() = default;
  // Cancels what is pending (each callback then runs with ARES_ECANCELLED or
  // ARES_EDESTRUCTION) and joins the thread.
  ~CaresLoop();

  CaresLoop(const CaresLoop&) = delete;
  CaresLoop& operator=(const CaresLoop&) = delete;

  // Sets up the channel and starts the thread. False with a message on
  // failure.
  bool Start(const CaresLoopOptions& options, std::string* error);

  // Queues a recursive query of class IN. The callback runs exactly once,
  // possibly before Submit returns if the loop is stopping.
  void Submit(const std::string& name, uint16_t type, Callback callback);

  // The number of servers the channel asks; known after Start.
  size_t ServerCount() const { return serverCount_; }

 private:
  struct Question {
    std::string name;
    uint16_t type = 0;
    Callback callback;
  };

  static void OnSocketState(void* data, ares_socket_t fd, int readable,
                            int writable);
  static void OnAnswer(void* arg, int status, int timeouts,
                       unsigned char* bytes, int length);
  void Run();
  void Wake();

  ares_channel channel_ = nullptr;
  SocketWait wait_;
  size_t serverCount_ = 0;
  std::thread thread_;

  std::mutex mutex_;  // guards queue_ and stopping_
  std::vector<Question> queue_;
  bool stopping_ = false;

  // Sockets of the channel and whether c-ares wants to write on them;
  // loop thread only.
  std::unordered_map<ares_socket_t, bool> sockets_;
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CARES_LOOP_H_
