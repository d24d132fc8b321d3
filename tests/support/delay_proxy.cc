#include "support/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <vector>

#include "support/sockets.h"

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long a relayed UDP question waits for its answer before the relay
// forgets it; clients have given up long before.
constexpr auto kExchangeLifetime = std::chrono::seconds(30);

int Socket(int type) { return socket(AF_INET, type | SOCK_CLOEXEC, 0); }

bool Bind(int fd, uint16_t port) {
  sockaddr_in address = Loopback(port);
  return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool ConnectUpstream(int fd, uint16_t port) {
  sockaddr_in address = Loopback(port);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
         0;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace

DelayProxy::~DelayProxy() { Stop(); }

std::string DelayProxy::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

bool DelayProxy::Start(uint16_t upstream, std::chrono::milliseconds delay) {
  Stop();
  upstream_ = upstream;
  delayMs_ = delay.count();
  // The UDP port first, then TCP on the same number; another program may
  // hold that one, so try a few.
  for (int attempt = 0; attempt < 20 && listener_ < 0; ++attempt) {
    CloseFd(udp_);
    udp_ = Socket(SOCK_DGRAM);
    if (udp_ < 0 || !Bind(udp_, 0)) break;
    port_ = LocalPort(udp_);
    const int listener = Socket(SOCK_STREAM);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (listener >= 0 && Bind(listener, port_) && listen(listener, 64) == 0) {
      listener_ = listener;
    } else {
      CloseFd(listener);
    }
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (udp_ < 0 || listener_ < 0 || wake_ < 0) {
    error_ = "cannot listen on 127.0.0.1";
    Stop();
    return false;
  }
  stopping_ = false;
  thread_ = std::thread(&DelayProxy::Run, this);
  return true;
}

void DelayProxy::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const uint64_t one = 1;
    ssize_t ignored = write(wake_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  CloseFd(udp_);
  CloseFd(listener_);
  CloseFd(wake_);
  udp_ = listener_ = wake_ = -1;
}

void DelayProxy::Run() {
  // A question waiting for its moment: UDP goes to a connected socket of
  // its own exchange, TCP to the pair's upstream connection.
  struct Held {
    int upstream;
    std::string bytes;
  };
  struct UdpExchange {
    sockaddr_in client;
    Clock::time_point expires;
  };
  std::multimap<Clock::time_point, Held> held;
  std::map<int, UdpExchange> exchanges;  // by upstream socket
  std::map<int, int> pairs;              // TCP: client socket -> upstream
  std::vector<pollfd> polled;
  std::vector<char> buffer(65536 + 2);

  const auto closePair = [&](int client) {
    const int upstream = pairs[client];
    for (auto it = held.begin(); it != held.end();) {
      it = it->second.upstream == upstream ? held.erase(it) : std::next(it);
    }
    CloseFd(client);
    CloseFd(upstream);
    pairs.erase(client);
  };

  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    // Questions whose time has come.
    while (!held.empty() && held.begin()->first <= now) {
      Held item = std::move(held.begin()->second);
      held.erase(held.begin());
      if (SendAll(item.upstream, item.bytes)) ++relayed_;
    }
    for (auto it = exchanges.begin(); it != exchanges.end();) {
      if (it->second.expires <= now) {
        CloseFd(it->first);
        it = exchanges.erase(it);
      } else {
        ++it;
      }
    }

    polled.clear();
    polled.push_back(pollfd{wake_, POLLIN, 0});
    polled.push_back(pollfd{udp_, POLLIN, 0});
    polled.push_back(pollfd{listener_, POLLIN, 0});
    for (const auto& [fd, exchange] : exchanges) {
      polled.push_back(pollfd{fd, POLLIN, 0});
    }
    for (const auto& [client, upstream] : pairs) {
      polled.push_back(pollfd{client, POLLIN, 0});
      polled.push_back(pollfd{upstream, POLLIN, 0});
    }
    int waitMs = 1000;
    if (!held.empty()) {
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
          held.begin()->first - now);
      waitMs = static_cast<int>(std::max<int64_t>(0, until.count() + 1));
      waitMs = std::min(waitMs, 1000);
    }
    if (poll(polled.data(), polled.size(), waitMs) < 0 && errno != EINTR) {
      break;
    }

    const auto delay = std::chrono::milliseconds(delayMs_.load());
    for (const pollfd& entry : polled) {
      if (entry.revents == 0) continue;
      const int fd = entry.fd;
      if (fd == wake_) {
        uint64_t count;
        ssize_t ignored = read(wake_, &count, sizeof count);
        (void)ignored;
      } else if (fd == udp_) {
        sockaddr_in client = {};
        socklen_t size = sizeof client;
        const ssize_t n = recvfrom(udp_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&client), &size);
        if (n <= 0) continue;
        const int upstream = Socket(SOCK_DGRAM);
        if (upstream < 0) continue;
        if (!ConnectUpstream(upstream, upstream_)) {
          CloseFd(upstream);
          continue;
        }
        const Clock::time_point due = Clock::now() + delay;
        exchanges[upstream] = UdpExchange{client, due + kExchangeLifetime};
        held.emplace(due, Held{upstream, std::string(buffer.data(),
                                                     static_cast<size_t>(n))});
      } else if (fd == listener_) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int upstream = Socket(SOCK_STREAM);
        if (upstream < 0 || !ConnectUpstream(upstream, upstream_)) {
          CloseFd(upstream);
          CloseFd(client);
          continue;
        }
        pairs[client] = upstream;
      } else if (exchanges.count(fd) != 0) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
          const sockaddr_in& client = exchanges[fd].client;
          sendto(udp_, buffer.data(), static_cast<size_t>(n), 0,
                 reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
        CloseFd(fd);
        exchanges.erase(fd);
      } else if (pairs.count(fd) != 0) {
        // From a TCP client: held like a UDP question.
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          closePair(fd);
          continue;
        }
        held.emplace(Clock::now() + delay,
                     Held{pairs[fd],
                          std::string(buffer.data(), static_cast<size_t>(n))});
      } else {
        // From an upstream TCP connection: straight back to its client.
        int client = -1;
        for (const auto& [c, u] : pairs) {
          if (u == fd) client = c;
        }
        if (client < 0) continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0 || !SendAll(client, std::string(buffer.data(),
                                                   static_cast<size_t>(n)))) {
          closePair(client);
        }
      }
    }
  }
  for (const auto& [fd, exchange] : exchanges) CloseFd(fd);
  while (!pairs.empty()) closePair(pairs.begin()->first);
}

}  // namespace velmora::testing
