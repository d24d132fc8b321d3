#include "dns/cares_loop.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "dns/dns_client.h"

namespace velmora::dns {

// The channels' sockets go to SocketWait as they are.
static_assert(std::is_same_v<ares_socket_t, platform::SocketHandle>,
              "c-ares sockets are the system's sockets");

namespace {

// Process-wide, as c-ares's library set-up is: made once, by the first
// loop that starts (every later one reads its result), and never undone,
// since another loop of the process may be running.
std::once_flag libraryOnce;
int libraryStatus = ARES_SUCCESS;

// The library's set-up, made once (see above).
Status InitLibrary() {
  std::call_once(libraryOnce,
                 [] { libraryStatus = ares_library_init(ARES_LIB_INIT_ALL); });
  if (libraryStatus == ARES_SUCCESS) return Status::Ok();
  return Status::Error(std::string("cannot initialise c-ares: ") +
                       ares_strerror(libraryStatus));
}

// The servers of the system's configuration, in its order.
Status ReadSystemServers(std::vector<DnsServerAddress>* servers) {
  if (Status s = InitLibrary(); !s.ok()) return s;
  ares_channel channel = nullptr;
  ares_options none = {};
  const int status = ares_init_options(&channel, &none, 0);
  if (status != ARES_SUCCESS) {
    return Status::Error(std::string("cannot read the DNS configuration: ") +
                         ares_strerror(status));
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
      if (node->udp_port != 0) {
        server.port = static_cast<uint16_t>(node->udp_port);
      }
      servers->push_back(server);
    }
    ares_free_data(nodes);
  }
  ares_destroy(channel);
  return Status::Ok();
}

constexpr int kClassIn = 1;

// What one answer waiting in a socket's receive buffer costs the buffer: a
// message of up to 512 bytes (c-ares asks without EDNS) and the kernel's own
// bookkeeping around it.
constexpr int kBufferPerAnswer = 2048;
constexpr int kMinReceiveBuffer = 256 * 1024;
constexpr int kMaxReceiveBuffer = 16 * 1024 * 1024;

}  // namespace

// A question on its way over the servers (see the header). Owned by c-ares
// while one of its tries is on the wire, by the loop thread otherwise.
struct CaresLoop::Walk {
  CaresLoop* loop = nullptr;
  std::string name;
  uint16_t type = 0;
  Callback callback;
  // The channel of the next try (an index into channels_), and when the
  // last try went out.
  size_t next = 0;
  Clock::time_point triedAt;
  // Servers not to ask again in this walk.
  std::vector<bool> passedOver;
  // Taken from the send queue, which counts it on the wire until it ends.
  bool counted = true;
  // What the tries so far came to.
  bool timedOut = false;
  bool unreadable = false;
  bool failed = false;
  bool unreachable = false;
  bool refused = false;
};

CaresLoop::~CaresLoop() {
  Stop();
  for (Channel& channel : channels_) {
    if (channel.channel != nullptr) ares_destroy(channel.channel);
  }
}

void CaresLoop::Stop() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(&mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
}

Status CaresLoop::Start(const CaresLoopOptions& options) {
  if (Status s = InitLibrary(); !s.ok()) return s;

  {
    MutexLock lock(&mutex_);
    sendQueue_ = DnsSendQueue(options.window, options.ratePerSecond,
                              DnsSendQueue::Clock::now());
  }
  // Room for an answer to every question the window lets out at once.
  receiveBuffer_ = static_cast<int>(std::clamp<size_t>(
      options.window * kBufferPerAnswer, kMinReceiveBuffer, kMaxReceiveBuffer));

  servers_ = options.servers;
  if (servers_.empty()) {
    if (Status s = ReadSystemServers(&servers_); !s.ok()) return s;
  }
  serverCount_ = servers_.size();
  tries_ = std::max(1, options.tries);
  // Made whole first: the channels' callbacks hold their addresses.
  channels_.resize(static_cast<size_t>(tries_) * servers_.size());
  for (int round = 0; round < tries_; ++round) {
    // c-ares's own schedule: the time allowed doubles each round.
    const int64_t timeoutMs = std::min<int64_t>(
        INT_MAX, int64_t{std::max(1, options.timeoutMs)} << std::min(round, 30));
    for (size_t server = 0; server < servers_.size(); ++server) {
      if (Status s = OpenChannel(
              servers_[server], static_cast<int>(timeoutMs),
              &channels_[static_cast<size_t>(round) * servers_.size() + server]);
          !s.ok()) {
        return s;
      }
    }
  }

  if (Status s = wait_.Open(); !s.ok()) return s;
  thread_ = std::thread(&CaresLoop::Run, this);
  return Status::Ok();
}

Status CaresLoop::OpenChannel(const DnsServerAddress& server, int timeoutMs,
                              Channel* channel) {
  channel->loop = this;
  ares_options cares = {};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB |
             ARES_OPT_NOROTATE | ARES_OPT_FLAGS | ARES_OPT_SOCK_RCVBUF;
  cares.socket_receive_buffer_size = receiveBuffer_;
  cares.timeout = timeoutMs;
  // One try: the walk makes the next one, on this server or the next.
  cares.tries = 1;
  cares.sock_state_cb = &CaresLoop::OnSocketState;
  cares.sock_state_cb_data = channel;
  // Keep the sockets between questions: the loop asks all the time. Hand
  // every answer over, whatever its RCODE: the walk tells them apart.
  cares.flags = ARES_FLAG_STAYOPEN | ARES_FLAG_NOCHECKRESP;
  int status = ares_init_options(&channel->channel, &cares, mask);
  if (status != ARES_SUCCESS) {
    channel->channel = nullptr;
    return Status::Error(std::string("cannot set up the DNS resolver: ") +
                         ares_strerror(status));
  }
  ares_addr_port_node node = {};
  node.next = nullptr;
  // ares.h brings the system's address families: its interface takes them.
  if (server.address.version == 4) {
    node.family = AF_INET;
    std::memcpy(&node.addr.addr4, server.address.bytes, 4);
  } else {
    node.family = AF_INET6;
    std::memcpy(&node.addr.addr6, server.address.bytes, 16);
  }
  node.udp_port = server.port;
  node.tcp_port = server.port;
  status = ares_set_servers_ports(channel->channel, &node);
  if (status != ARES_SUCCESS) {
    return Status::Error(std::string("cannot use the DNS servers: ") +
                         ares_strerror(status));
  }
  return Status::Ok();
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
  int refusal = ARES_ECANCELLED;
  {
    MutexLock lock(&mutex_);
    if (!stopping_ && thread_.joinable()) {
      if (question.server >= 0) {
        toServer_.push_back(std::move(question));
      } else if (due) {
        sendQueue_.PushLater(std::move(question), *due);
      } else {
        sendQueue_.Push(std::move(question));
      }
      question.callback = nullptr;
    } else if (!failure_.ok()) {
      refusal = kCaresLoopFailed;
    }
  }
  if (question.callback) {
    question.callback(refusal, nullptr, 0, -1);
    return;
  }
  Wake();
}

void CaresLoop::SubmitToServer(const std::string& name, uint16_t type,
                               size_t server, Callback callback) {
  // The servers are fixed by Start; one the loop does not have is asked
  // nothing.
  if (server >= servers_.size()) {
    callback(ARES_ECANCELLED, nullptr, 0, -1);
    return;
  }
  Enqueue(Question{name, type, false, std::move(callback),
                   static_cast<int>(server)},
          std::nullopt);
}

void CaresLoop::Hold(bool held) {
  {
    MutexLock lock(&mutex_);
    held_ = held;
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

Status CaresLoop::Failure() const {
  MutexLock lock(&mutex_);
  return failure_;
}

void CaresLoop::Wake() { wait_.Wake(); }

void CaresLoop::OnSocketState(void* data, ares_socket_t fd, int readable,
                              int writable) {
  auto* channel = static_cast<Channel*>(data);
  CaresLoop* loop = channel->loop;
  if (!readable && !writable) {
    loop->sockets_.erase(fd);
  } else {
    if (loop->sockets_.count(fd) == 0) loop->FitWindowToBuffer(fd);
    loop->sockets_[fd] = Socket{channel, writable != 0};
  }
}

void CaresLoop::FitWindowToBuffer(ares_socket_t fd) {
  // The system may grant less than asked for (a cap on buffer sizes). What
  // it reports is the limit it applies to the messages and their
  // bookkeeping together, which kBufferPerAnswer counts.
  int granted = 0;
  if (!platform::DatagramReceiveBuffer(fd, &granted) || granted <= 0) return;
  const size_t holds = static_cast<size_t>(granted) / kBufferPerAnswer;
  MutexLock lock(&mutex_);
  sendQueue_.LimitWindow(holds);
}

void CaresLoop::NextTry(std::unique_ptr<Walk> walk) {
  const size_t servers = servers_.size();
  while (walk->next < channels_.size()) {
    const size_t index = walk->next++;
    if (walk->passedOver[index % servers]) continue;
    walk->triedAt = Clock::now();
    Walk* onWire = walk.release();
    // May call OnTry before it returns (a name c-ares cannot ask, a socket
    // that cannot be opened).
    ares_query(channels_[index].channel, onWire->name.c_str(), kClassIn,
               onWire->type, &CaresLoop::OnTry, onWire);
    return;
  }
  // Out of servers and rounds: what the tries came to, the most hopeful
  // first (a time-out may have been a lost packet).
  int status = ARES_ECONNREFUSED;
  if (walk->timedOut) {
    status = ARES_ETIMEOUT;
  } else if (walk->unreadable) {
    status = ARES_EBADRESP;
  } else if (walk->failed) {
    status = ARES_ESERVFAIL;
  } else if (walk->refused && !walk->unreachable) {
    status = ARES_EREFUSED;
  }
  EndWalk(std::move(walk), status, nullptr, 0, -1);
}

void CaresLoop::OnTry(void* arg, int status, int timeouts,
                      unsigned char* bytes, int length) {
  std::unique_ptr<Walk> walk(static_cast<Walk*>(arg));
  CaresLoop* loop = walk->loop;
  const size_t server = (walk->next - 1) % loop->servers_.size();
  if (timeouts > 0) walk->timedOut = true;
  switch (status) {
    case ARES_SUCCESS:
    case ARES_ENODATA:
    case ARES_ENOTFOUND:
    case ARES_EFORMERR:
      // An answer: records, none, no such name; or a server that cannot
      // read the question, which no other server reads better.
      loop->EndWalk(std::move(walk), status, bytes, length,
                    static_cast<int>(server));
      return;
    case ARES_EREFUSED:
    case ARES_ENOTIMP:
      walk->refused = true;
      walk->passedOver[server] = true;
      break;
    case ARES_ESERVFAIL:
      walk->failed = true;
      walk->passedOver[server] = true;
      break;
    case ARES_ECONNREFUSED:
      walk->unreachable = true;
      walk->passedOver[server] = true;
      break;
    case ARES_ETIMEOUT:
      walk->timedOut = true;
      break;
    case ARES_EBADRESP:
      walk->unreadable = true;
      break;
    case ARES_ECANCELLED:
    case ARES_EDESTRUCTION:
      // The loop is ending: no further try.
      loop->EndWalk(std::move(walk), loop->endStatus_, nullptr, 0, -1);
      return;
    default:
      // Nothing another try would change (a name c-ares cannot ask, no
      // memory).
      loop->EndWalk(std::move(walk), status, bytes, length,
                    bytes != nullptr ? static_cast<int>(server) : -1);
      return;
  }
  loop->NextTry(std::move(walk));
}

void CaresLoop::EndWalk(std::unique_ptr<Walk> walk, int status,
                        const unsigned char* bytes, int length, int server) {
  if (walk->counted) {
    MutexLock lock(&mutex_);
    sendQueue_.Answered(walk->timedOut || status == ARES_ETIMEOUT,
                        Clock::now() - walk->triedAt);
  }
  walk->callback(status, bytes, length, server);
}

void CaresLoop::StartWalk(Question question, bool counted) {
  auto walk = std::make_unique<Walk>();
  walk->loop = this;
  walk->name = std::move(question.name);
  walk->type = question.type;
  walk->callback = std::move(question.callback);
  walk->counted = counted;
  // A question for one server passes over all the others.
  walk->passedOver.assign(servers_.size(), question.server >= 0);
  if (question.server >= 0) {
    walk->passedOver[static_cast<size_t>(question.server)] = false;
  }
  NextTry(std::move(walk));
}

int CaresLoop::WaitMs(std::optional<Clock::time_point> nextReady) {
  const auto now = Clock::now();
  int waitMs = -1;
  for (Channel& channel : channels_) {
    timeval wait;
    if (ares_timeout(channel.channel, nullptr, &wait) == nullptr) {
      channel.due.reset();
      continue;
    }
    const int ms =
        static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
    channel.due = now + std::chrono::milliseconds(ms);
    waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
  }
  if (nextReady) {
    // Ready questions that the loop could not send yet: a back-off ends,
    // or the rate cap frees a slot.
    const auto until =
        std::chrono::ceil<std::chrono::milliseconds>(*nextReady - now);
    const int readyMs = static_cast<int>(std::max<int64_t>(0, until.count()));
    waitMs = waitMs < 0 ? readyMs : std::min(waitMs, readyMs);
  }
  return waitMs;
}

void CaresLoop::Run() {
  std::vector<Question> batch;
  std::vector<Question> toServer;
  std::vector<Question> withdrawn;
  std::vector<platform::SocketWait::Watch> watched;
  std::vector<platform::SocketWait::Ready> ready;
  std::vector<bool> processed(channels_.size());
  for (;;) {
    batch.clear();
    toServer.clear();
    withdrawn.clear();
    std::optional<Clock::time_point> nextReady;
    {
      MutexLock lock(&mutex_);
      if (stopping_) break;
      withdrawn.swap(withdrawn_);
      toServer.swap(toServer_);
      if (!held_) {
        const auto now = Clock::now();
        sendQueue_.TakeReady(now, &batch);
        nextReady = sendQueue_.NextReady(now);
      }
    }
    for (Question& question : withdrawn) {
      question.callback(kCaresWithdrawn, nullptr, 0, -1);
    }
    for (Question& question : toServer) StartWalk(std::move(question), false);
    for (Question& question : batch) StartWalk(std::move(question), true);

    watched.clear();
    for (const auto& [fd, socket] : sockets_) {
      watched.push_back(platform::SocketWait::Watch{fd, socket.write});
    }
    const Status waited = wait_.Wait(watched, WaitMs(nextReady), &ready);
    if (!waited.ok()) {
      MutexLock lock(&mutex_);
      failure_ = Status::SystemError(
          waited.code(), "The DNS client stopped: " + waited.message());
      break;
    }

    std::fill(processed.begin(), processed.end(), false);
    for (const platform::SocketWait::Ready& entry : ready) {
      auto it = sockets_.find(entry.socket);
      // Closed by an earlier call of this round.
      if (it == sockets_.end()) continue;
      Channel* channel = it->second.channel;
      processed[static_cast<size_t>(channel - channels_.data())] = true;
      ares_process_fd(channel->channel,
                      entry.readable ? entry.socket : ARES_SOCKET_BAD,
                      entry.writable ? entry.socket : ARES_SOCKET_BAD);
    }
    // Time-outs are handled by every ares_process_fd call; a channel
    // without socket activity whose time-out has come gets one with no
    // socket.
    const auto now = Clock::now();
    for (size_t i = 0; i < channels_.size(); ++i) {
      if (!processed[i] && channels_[i].due && *channels_[i].due <= now) {
        ares_process_fd(channels_[i].channel, ARES_SOCKET_BAD,
                        ARES_SOCKET_BAD);
      }
    }
  }

  // Questions still queued never reached c-ares; those inside it are ended
  // by ares_cancel. After a failed wait both end as the loop's failure.
  batch.clear();
  {
    MutexLock lock(&mutex_);
    stopping_ = true;  // refuse further questions
    if (!failure_.ok()) endStatus_ = kCaresLoopFailed;
    sendQueue_.TakeAll(&batch);
    for (Question& question : withdrawn_) batch.push_back(std::move(question));
    withdrawn_.clear();
    for (Question& question : toServer_) batch.push_back(std::move(question));
    toServer_.clear();
  }
  for (Question& question : batch) {
    question.callback(endStatus_, nullptr, 0, -1);
  }
  for (Channel& channel : channels_) ares_cancel(channel.channel);
}

// Declared in dns_client.h; here, beside the library's one initialisation.
Status SystemDnsServers(std::vector<std::string>* servers) {
  std::vector<DnsServerAddress> addresses;
  if (Status s = ReadSystemServers(&addresses); !s.ok()) return s;
  servers->clear();
  for (const DnsServerAddress& server : addresses) {
    servers->push_back(FormatDnsServer(server));
  }
  return Status::Ok();
}

}  // namespace velmora::dns
