/*
 * Submit appends questions under mutex_; Run swaps the whole queue out, gives each question to
 * ares_query with a heap-held callback, and OnAnswer calls and frees that callback. c-ares reports
 * its sockets through OnSocketState, and Run rebuilds its watch list from them on each pass.
 * Before Start has succeeded, and once stopping_ is set, Submit answers ARES_ECANCELLED itself.
 * The destructor stops and joins the loop before it destroys the channel.
 */
#include "platform/cares_loop.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <cstring>
#include <memory>

namespace velmora::platform {

namespace {

// The library is initialised once for the process; the status is kept so that a later Start
// reports the same failure.
std::once_flag libraryOnce;
int libraryStatus = ARES_SUCCESS;
constexpr int kClassIn = 1;

}  // namespace

CaresLoop::~CaresLoop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    Wake();
    thread_.join();
  }
  // The loop thread has ended by now, and sockets_ still exists for any OnSocketState call made
  // while ares_destroy closes sockets.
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

  ares_options cares = {};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB |
             ARES_OPT_NOROTATE | ARES_OPT_FLAGS;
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
      // The nodes form a linked list inside the vector, which is sized up front so that these
      // pointers stay valid: with three servers, 0 points to 1, 1 to 2, and 2 to null.
      node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
      node.family = server.family;
      if (server.family == AF_INET) {
        std::memcpy(&node.addr.addr4, server.address.data(), 4);
      } else {
        std::memcpy(&node.addr.addr6, server.address.data(), 16);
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

  // Counted from the channel rather than from the options, where an empty list means the system's
  // servers are in use.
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

void CaresLoop::Submit(const std::string& name, uint16_t type,
                       Callback callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_ && thread_.joinable()) {
      const bool wasEmpty = queue_.empty();
      queue_.push_back(Question{name, type, std::move(callback)});
      if (!wasEmpty) return;  // the loop has been woken already
      // A moved-from function may still hold something, so null marks the question as queued and
      // lets control reach the wake-up below.
      callback = nullptr;
    }
  }
  if (callback) {
    // Called with mutex_ released, so a callback that submits again does not deadlock.
    callback(ARES_ECANCELLED, nullptr, 0);
    return;
  }
  Wake();
}

void CaresLoop::Wake() { wait_.Wake(); }

void CaresLoop::OnSocketState(void* data, ares_socket_t fd, int readable,
                              int writable) {
  auto* loop = static_cast<CaresLoop*>(data);
  // c-ares has finished with this socket; a stale entry would have the loop wait on a closed
  // descriptor.
  if (!readable && !writable) {
    loop->sockets_.erase(fd);
  } else {
    loop->sockets_[fd] = writable != 0;
  }
}

void CaresLoop::OnAnswer(void* arg, int status, int /*timeouts*/,
                         unsigned char* bytes, int length) {
  std::unique_ptr<Callback> callback(static_cast<Callback*>(arg));
  (*callback)(status, bytes, length);
}

void CaresLoop::Run() {
  std::vector<Question> batch;
  std::vector<SocketWait::Watch> watched;
  std::vector<SocketWait::Ready> ready;
  for (;;) {
    batch.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      batch.swap(queue_);
    }
    for (Question& question : batch) {
      auto* callback = new Callback(std::move(question.callback));
      // OnAnswer may run and free the callback before ares_query returns, so it is not touched
      // afterwards.
      ares_query(channel_, question.name.c_str(), kClassIn, question.type,
                 &CaresLoop::OnAnswer, callback);
    }

    watched.clear();
    for (const auto& [fd, wantsWrite] : sockets_) {
      watched.push_back(SocketWait::Watch{fd, wantsWrite});
    }
    timeval wait;
    int waitMs = -1;
    if (ares_timeout(channel_, nullptr, &wait) != nullptr) {
      // Rounded up so that the wait does not end just short of the time-out: 1 s and 500 µs give
      // 1001 ms.
      waitMs =
          static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;  // also when the wait failed: refuse further questions
    batch.swap(queue_);
    // After a failed wait, batch held questions whose callbacks had already been moved out; the
    // swap puts them here, and they are dropped uncalled.
    queue_.clear();
  }
  for (Question& question : batch)
    question.callback(ARES_ECANCELLED, nullptr, 0);
  ares_cancel(channel_);
}

}  // namespace velmora::platform
