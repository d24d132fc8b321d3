#include "support/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <iterator>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "support/sockets.h"

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long a relayed UDP question waits for its answer before the relay
// forgets it; clients have given up long before.
constexpr auto kExchangeLifetime = std::chrono::seconds(30);
// Receive and send buffers of the relay's UDP sockets: a burst of thousands
// of questions or answers must not overflow them.
constexpr int kUdpBuffer = 16 * 1024 * 1024;

int Socket(int type) { return socket(AF_INET, type | SOCK_CLOEXEC, 0); }

void EnlargeBuffers(int fd) {
  // Past the system's cap only with the right to; the plain request gets up
  // to the cap either way.
  for (int option : {SO_RCVBUFFORCE, SO_RCVBUF}) {
    if (setsockopt(fd, SOL_SOCKET, option, &kUdpBuffer, sizeof kUdpBuffer) ==
        0) {
      break;
    }
  }
  for (int option : {SO_SNDBUFFORCE, SO_SNDBUF}) {
    if (setsockopt(fd, SOL_SOCKET, option, &kUdpBuffer, sizeof kUdpBuffer) ==
        0) {
      break;
    }
  }
}

uint16_t MessageId(const char* bytes) {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[0]) << 8) |
                               static_cast<uint8_t>(bytes[1]));
}

void SetMessageId(char* bytes, uint16_t id) {
  bytes[0] = static_cast<char>(id >> 8);
  bytes[1] = static_cast<char>(id & 0xff);
}

// A DNS header is 12 bytes; the question follows.
constexpr size_t kHeaderSize = 12;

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

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;

// The answer a rewriting resolver gives in place of `reply` (NXDOMAIN or
// REFUSED to an A or AAAA question): the question, then one record of the
// asked type under the asked name holding `address4` or `address6`. Empty
// when `reply` is to be passed on as it is.
std::string RewrittenReply(const char* reply, size_t length,
                           const std::string& address4,
                           const std::string& address6) {
  if (length < kHeaderSize) return std::string();
  const int rcode = static_cast<uint8_t>(reply[3]) & 0x0f;
  const int questions = (static_cast<uint8_t>(reply[4]) << 8) |
                        static_cast<uint8_t>(reply[5]);
  if ((rcode != 3 && rcode != 5) || questions != 1) return std::string();
  size_t at = kHeaderSize;
  while (at < length && reply[at] != 0) {
    at += 1 + static_cast<uint8_t>(reply[at]);
  }
  if (at + 5 > length) return std::string();
  const uint16_t type = static_cast<uint16_t>(
      (static_cast<uint8_t>(reply[at + 1]) << 8) |
      static_cast<uint8_t>(reply[at + 2]));
  const std::string& address = type == kTypeA      ? address4
                               : type == kTypeAaaa ? address6
                                                   : std::string();
  if (address.empty()) return std::string();
  std::string out(reply, at + 5);
  out[2] = static_cast<char>((out[2] & 0x79) | 0x80);  // a response, no AA
  out[3] = static_cast<char>(0x80);                    // RA, NOERROR
  const char counts[8] = {0, 1, 0, 1, 0, 0, 0, 0};
  out.replace(4, 8, counts, 8);
  // The asked name by pointer, the type, class IN, TTL 60, the address.
  const char name[2] = {static_cast<char>(0xc0), kHeaderSize};
  out.append(name, 2);
  out.append(reply + at + 1, 2);
  const char classTtl[6] = {0, 1, 0, 0, 0, 60};
  out.append(classTtl, 6);
  out.push_back(0);
  out.push_back(static_cast<char>(address.size()));
  return out + address;
}

std::string AddressBytes(const std::string& text, int family) {
  if (text.empty()) return std::string();
  char bytes[16];
  if (inet_pton(family, text.c_str(), bytes) != 1) return std::string();
  return std::string(bytes, family == AF_INET ? 4 : 16);
}

}  // namespace

void DelayProxy::SetRewriteNameErrors(const std::string& ipv4,
                                      const std::string& ipv6) {
  rewriteA_ = AddressBytes(ipv4, AF_INET);
  rewriteAaaa_ = AddressBytes(ipv6, AF_INET6);
}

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
    udp_ = Socket(SOCK_DGRAM | SOCK_NONBLOCK);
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
  udpUpstream_ = Socket(SOCK_DGRAM | SOCK_NONBLOCK);
  if (udpUpstream_ >= 0 && !ConnectUpstream(udpUpstream_, upstream_)) {
    CloseFd(udpUpstream_);
    udpUpstream_ = -1;
  }
  if (udp_ >= 0) EnlargeBuffers(udp_);
  if (udpUpstream_ >= 0) EnlargeBuffers(udpUpstream_);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (udp_ < 0 || udpUpstream_ < 0 || listener_ < 0 || wake_ < 0) {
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
  CloseFd(udpUpstream_);
  CloseFd(listener_);
  CloseFd(wake_);
  udp_ = udpUpstream_ = listener_ = wake_ = -1;
}

void DelayProxy::Run() {
  // A question waiting for its moment: UDP goes to the upstream socket
  // under the relay's id, TCP to the pair's upstream connection.
  struct Held {
    int upstream;
    std::string bytes;
  };
  // A UDP question sent upstream under the relay's id, by that id.
  struct Exchange {
    bool open = false;
    sockaddr_in client = {};
    uint16_t clientId = 0;
    std::string question;  // the question section, for SetLoseFirstAnswers
    Clock::time_point expires;
  };
  std::multimap<Clock::time_point, Held> held;
  // UDP questions due but over the upstream window, in order.
  std::deque<std::string> overWindow;
  int atUpstream = 0;
  std::vector<Exchange> exchanges(65536);
  uint32_t nextId = 0;
  std::unordered_map<std::string, int> answersSeen;  // by question section
  std::map<int, int> pairs;                          // TCP: client -> upstream
  std::vector<pollfd> polled;
  std::vector<char> buffer(65536 + 2);
  std::mt19937_64 random(seed_);
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  const auto closePair = [&](int client) {
    const int upstream = pairs[client];
    for (auto it = held.begin(); it != held.end();) {
      it = it->second.upstream == upstream ? held.erase(it) : std::next(it);
    }
    CloseFd(client);
    CloseFd(upstream);
    pairs.erase(client);
  };
  const auto delayNow = [&] {
    auto delay = std::chrono::milliseconds(delayMs_.load());
    if (jitterMs_ > 0) {
      delay += std::chrono::milliseconds(
          static_cast<int64_t>(unit(random) * static_cast<double>(jitterMs_)));
    }
    return delay;
  };
  // Takes every waiting question from the clients.
  const auto readQuestions = [&] {
    for (;;) {
      sockaddr_in client = {};
      socklen_t size = sizeof client;
      const ssize_t n = recvfrom(udp_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&client), &size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (static_cast<size_t>(n) < kHeaderSize) continue;
      const Clock::time_point now = Clock::now();
      // The next id whose exchange is over (answered or long forgotten).
      uint32_t id = nextId;
      for (uint32_t tried = 0; tried < exchanges.size(); ++tried) {
        const Exchange& slot = exchanges[(nextId + tried) & 0xffff];
        if (!slot.open || slot.expires <= now) {
          id = (nextId + tried) & 0xffff;
          break;
        }
      }
      Exchange& exchange = exchanges[id];
      if (exchange.open && exchange.expires > now) continue;  // all busy
      // A question the server never answered holds its place no longer.
      if (exchange.open && atUpstream > 0) --atUpstream;
      nextId = (id + 1) & 0xffff;
      exchange.open = true;
      exchange.client = client;
      exchange.clientId = MessageId(buffer.data());
      exchange.question.assign(buffer.data() + kHeaderSize,
                               static_cast<size_t>(n) - kHeaderSize);
      const Clock::time_point due = now + delayNow();
      exchange.expires = due + kExchangeLifetime;
      std::string bytes(buffer.data(), static_cast<size_t>(n));
      SetMessageId(bytes.data(), static_cast<uint16_t>(id));
      held.emplace(due, Held{udpUpstream_, std::move(bytes)});
    }
  };
  // Takes every answer from upstream and passes it on, or loses it.
  const auto readAnswers = [&] {
    for (;;) {
      const ssize_t n = recv(udpUpstream_, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (static_cast<size_t>(n) < kHeaderSize) continue;
      Exchange& exchange = exchanges[MessageId(buffer.data())];
      if (!exchange.open) continue;
      exchange.open = false;
      if (atUpstream > 0) --atUpstream;
      bool lose = false;
      if (loseFirst_ > 0) lose = ++answersSeen[exchange.question] <= loseFirst_;
      if (!lose && lossShare_ > 0) lose = unit(random) < lossShare_;
      if (lose) {
        ++answersLost_;
        continue;
      }
      SetMessageId(buffer.data(), exchange.clientId);
      const std::string lie = RewrittenReply(
          buffer.data(), static_cast<size_t>(n), rewriteA_, rewriteAaaa_);
      const char* reply = lie.empty() ? buffer.data() : lie.data();
      const size_t size = lie.empty() ? static_cast<size_t>(n) : lie.size();
      sendto(udp_, reply, size, 0,
             reinterpret_cast<const sockaddr*>(&exchange.client),
             sizeof exchange.client);
    }
  };

  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    // Questions whose time has come.
    while (!held.empty() && held.begin()->first <= now) {
      Held item = std::move(held.begin()->second);
      held.erase(held.begin());
      if (item.upstream == udpUpstream_ && upstreamWindow_ > 0) {
        overWindow.push_back(std::move(item.bytes));
        continue;
      }
      if (SendAll(item.upstream, item.bytes)) ++relayed_;
    }
    while (!overWindow.empty() && atUpstream < upstreamWindow_) {
      if (SendAll(udpUpstream_, overWindow.front())) {
        ++relayed_;
        ++atUpstream;
      }
      overWindow.pop_front();
    }

    polled.clear();
    polled.push_back(pollfd{wake_, POLLIN, 0});
    polled.push_back(pollfd{udp_, POLLIN, 0});
    polled.push_back(pollfd{udpUpstream_, POLLIN, 0});
    polled.push_back(pollfd{listener_, POLLIN, 0});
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

    for (const pollfd& entry : polled) {
      if (entry.revents == 0) continue;
      const int fd = entry.fd;
      if (fd == wake_) {
        uint64_t count;
        ssize_t ignored = read(wake_, &count, sizeof count);
        (void)ignored;
      } else if (fd == udp_) {
        readQuestions();
      } else if (fd == udpUpstream_) {
        readAnswers();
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
      } else if (pairs.count(fd) != 0) {
        // From a TCP client: held like a UDP question.
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          closePair(fd);
          continue;
        }
        held.emplace(Clock::now() + delayNow(),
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
  while (!pairs.empty()) closePair(pairs.begin()->first);
}

}  // namespace velmora::testing
