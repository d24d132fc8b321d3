#include "dns/cares_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "dns/dns_client.h"

namespace velmora::platform {

// The channel's sockets go to SocketWait as they are.
static_assert(std::is_same_v<ares_socket_t, SocketHandle>,
              "c-ares sockets are the system's sockets");

namespace {

// Process-wide, as c-ares's library set-up is: made once, by the first
// loop that starts (every later one reads its result), and never undone,
// since another loop of the process may be running.
std::once_flag libraryOnce;
int libraryStatus = ARES_SUCCESS;

constexpr int kClassIn = 1;

// What one answer waiting in a socket's receive buffer costs the buffer: a
// message of up to 512 bytes (c-ares asks without EDNS) and the kernel's own
// bookkeeping around it.
constexpr int kBufferPerAnswer = 2048;
constexpr int kMinReceiveBuffer = 256 * 1024;
constexpr int kMaxReceiveBuffer = 16 * 1024 * 1024;

}  // namespace

CaresLoop::~CaresLoop() {
  if (thread_.joinable()) {
    {
      MutexLock lock(&mutex_);
      stopping_ = true;
    }
    Wake();
    thread_.join();
  }
  if (channel_ != nullptr) ares_destroy(channel_);
}

bool CaresLoop::Start(const CaresLoopOptions& options, std::string* error) {
  std::call_once(libraryOnce,
                 [] { libraryStatus = ares_library_init(ARES_LIB_INIT_ALL); });
  if (libraryStatus != ARES_SUCCESS) {
    *error = std::string("cannot initialise c-ares: ") +
             ares_strerror(libraryStatus);
    return false;
  }

  {
    MutexLock lock(&mutex_);
    sendQueue_ = DnsSendQueue(options.window, options.ratePerSecond,
                              DnsSendQueue::Clock::now());
  }
  // Room for an answer to every question the window lets out at once.
  receiveBuffer_ = static_cast<int>(std::clamp<size_t>(
      options.window * kBufferPerAnswer, kMinReceiveBuffer, kMaxReceiveBuffer));

  ares_options cares = {};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB |
             ARES_OPT_NOROTATE | ARES_OPT_FLAGS | ARES_OPT_SOCK_RCVBUF;
  cares.socket_receive_buffer_size = receiveBuffer_;
  cares.timeout = options.timeoutMs;
  cares.tries = options.tries;
  cares.sock_state_cb = &CaresLoop::OnSocketState;
  cares.sock_state_cb_data = this;
  // Keep the sockets between questions: the loop asks all the time.
  cares.flags = ARES_FLAG_STAYOPEN;
  int status = ares_init_options(&channel_, &cares, mask);
  if (status != ARES_SUCCESS) {
    channel_ = nullptr;
    *error =
        std::string("cannot set up the DNS resolver: ") + ares_strerror(status);
    return false;
  }

  if (!options.servers.empty()) {
    std::vector<ares_addr_port_node> nodes(options.servers.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      const DnsServerAddress& server = options.servers[i];
      ares_addr_port_node& node = nodes[i];
      node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
      // ares.h brings the system's address families: its interface
      // takes them.
      if (server.address.version == 4) {
        node.family = AF_INET;
        std::memcpy(&node.addr.addr4, server.address.bytes, 4);
      } else {
        node.family = AF_INET6;
        std::memcpy(&node.addr.addr6, server.address.bytes, 16);
      }
      node.udp_port = server.port;
      node.tcp_port = server.port;
    }
    status = ares_set_servers_ports(channel_, nodes.data());
    if (status != ARES_SUCCESS) {
      *error =
          std::string("cannot use the DNS servers: ") + ares_strerror(status);
      return false;
    }
  }

  ares_addr_port_node* servers = nullptr;
  if (ares_get_servers_ports(channel_, &servers) == ARES_SUCCESS) {
    for (ares_addr_port_node* node = servers; node != nullptr;
         node = node->next) {
      ++serverCount_;
    }
    ares_free_data(servers);
  }

  if (!wait_.Open(error)) return false;
  thread_ = std::thread(&CaresLoop::Run, this);
  return true;
}

void CaresLoop::Submit(const std::string& name, uint16_t type, bool ahead,
                       Callback callback) {
  Enqueue(Question{name, type, ahead, std::move(callback)}, std::nullopt);
}

void CaresLoop::SubmitLater(const std::string& name, uint16_t type, bool ahead,
                            DnsSendQueue::Clock::time_point due,
                            Callback callback) {
  Enqueue(Question{name, type, ahead, std::move(callback)}, due);
}

void CaresLoop::Enqueue(Question question,
                        std::optional<DnsSendQueue::Clock::time_point> due) {
  {
    MutexLock lock(&mutex_);
    if (!stopping_ && thread_.joinable()) {
      if (due) {
        sendQueue_.PushLater(std::move(question), *due);
      } else {
        sendQueue_.Push(std::move(question));
      }
      question.callback = nullptr;
    }
  }
  if (question.callback) {
    question.callback(ARES_ECANCELLED, nullptr, 0);
    return;
  }
  Wake();
}

void CaresLoop::WithdrawAhead() {
  {
    MutexLock lock(&mutex_);
    sendQueue_.WithdrawAhead(&withdrawn_);
    if (withdrawn_.empty()) return;
  }
  Wake();
}

void CaresLoop::Wake() { wait_.Wake(); }

void CaresLoop::OnSocketState(void* data, ares_socket_t fd, int readable,
                              int writable) {
  auto* loop = static_cast<CaresLoop*>(data);
  if (!readable && !writable) {
    loop->sockets_.erase(fd);
  } else {
    if (loop->sockets_.count(fd) == 0) loop->FitWindowToBuffer(fd);
    loop->sockets_[fd] = writable != 0;
  }
}

void CaresLoop::FitWindowToBuffer(ares_socket_t fd) {
  // The system may grant less than asked for (a cap on buffer sizes). What
  // it reports is the limit it applies to the messages and their
  // bookkeeping together, which kBufferPerAnswer counts.
  int granted = 0;
  if (!DatagramReceiveBuffer(fd, &granted) || granted <= 0) return;
  const size_t holds = static_cast<size_t>(granted) / kBufferPerAnswer;
  MutexLock lock(&mutex_);
  sendQueue_.LimitWindow(holds);
}

void CaresLoop::OnAnswer(void* arg, int status, int timeouts,
                         unsigned char* bytes, int length) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(arg));
  {
    MutexLock lock(&sent->loop->mutex_);
    sent->loop->sendQueue_.Answered(timeouts > 0 || status == ARES_ETIMEOUT,
                                    DnsSendQueue::Clock::now() - sent->at);
  }
  sent->callback(status, bytes, length);
}

void CaresLoop::Run() {
  std::vector<Question> batch;
  std::vector<Question> withdrawn;
  std::vector<SocketWait::Watch> watched;
  std::vector<SocketWait::Ready> ready;
  for (;;) {
    batch.clear();
    withdrawn.clear();
    std::optional<DnsSendQueue::Clock::time_point> nextReady;
    {
      MutexLock lock(&mutex_);
      if (stopping_) break;
      withdrawn.swap(withdrawn_);
      const auto now = DnsSendQueue::Clock::now();
      sendQueue_.TakeReady(now, &batch);
      nextReady = sendQueue_.NextReady(now);
    }
    for (Question& question : withdrawn) {
      question.callback(kCaresWithdrawn, nullptr, 0);
    }
    const auto sentAt = DnsSendQueue::Clock::now();
    for (Question& question : batch) {
      auto* sent = new Sent{this, std::move(question.callback), sentAt};
      ares_query(channel_, question.name.c_str(), kClassIn, question.type,
                 &CaresLoop::OnAnswer, sent);
    }

    watched.clear();
    for (const auto& [fd, wantsWrite] : sockets_) {
      watched.push_back(SocketWait::Watch{fd, wantsWrite});
    }
    timeval wait;
    int waitMs = -1;
    if (ares_timeout(channel_, nullptr, &wait) != nullptr) {
      waitMs =
          static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
    }
    if (nextReady) {
      // Ready questions that the loop could not send yet: a back-off ends,
      // or the rate cap frees a slot.
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(
          *nextReady - DnsSendQueue::Clock::now());
      const int readyMs = static_cast<int>(std::max<int64_t>(0, until.count()));
      waitMs = waitMs < 0 ? readyMs : std::min(waitMs, readyMs);
    }
    if (!wait_.Wait(watched, waitMs, &ready)) break;

    bool processed = false;
    for (const SocketWait::Ready& entry : ready) {
      ares_process_fd(channel_, entry.readable ? entry.socket : ARES_SOCKET_BAD,
                      entry.writable ? entry.socket : ARES_SOCKET_BAD);
      processed = true;
    }
    // Time-outs are handled by every ares_process_fd call; without socket
    // activity one call with no socket does it.
    if (!processed) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }

  // Questions still queued never reached c-ares; those inside it are ended
  // by ares_cancel with ARES_ECANCELLED.
  batch.clear();
  {
    MutexLock lock(&mutex_);
    stopping_ = true;  // also when the wait failed: refuse further questions
    sendQueue_.TakeAll(&batch);
    for (Question& question : withdrawn_) batch.push_back(std::move(question));
    withdrawn_.clear();
  }
  for (Question& question : batch)
    question.callback(ARES_ECANCELLED, nullptr, 0);
  ares_cancel(channel_);
}

// Declared in dns_client.h; here, beside the library's one initialisation.
bool SystemDnsServers(std::vector<std::string>* servers, std::string* error) {
  std::call_once(libraryOnce,
                 [] { libraryStatus = ares_library_init(ARES_LIB_INIT_ALL); });
  if (libraryStatus != ARES_SUCCESS) {
    *error = std::string("cannot initialise c-ares: ") +
             ares_strerror(libraryStatus);
    return false;
  }
  ares_channel channel = nullptr;
  ares_options none = {};
  const int status = ares_init_options(&channel, &none, 0);
  if (status != ARES_SUCCESS) {
    *error =
        std::string("cannot read the DNS configuration: ") + ares_strerror(status);
    return false;
  }
  servers->clear();
  ares_addr_port_node* nodes = nullptr;
  if (ares_get_servers_ports(channel, &nodes) == ARES_SUCCESS) {
    for (const ares_addr_port_node* node = nodes; node != nullptr;
         node = node->next) {
      DnsServerAddress server;
      if (node->family == AF_INET) {
        server.address.version = 4;
        std::memcpy(server.address.bytes, &node->addr.addr4, 4);
      } else {
        server.address.version = 6;
        std::memcpy(server.address.bytes, &node->addr.addr6, 16);
      }
      // c-ares writes 0 for the standard port.
      if (node->udp_port != 0) server.port = static_cast<uint16_t>(node->udp_port);
      servers->push_back(FormatDnsServer(server));
    }
    ares_free_data(nodes);
  }
  ares_destroy(channel);
  return true;
}

}  // namespace velmora::platform
