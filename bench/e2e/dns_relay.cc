// dns_relay: the tests' delay relay as a program, for the end-to-end
// benchmark: a slow, jittery, lossy network between a sort and the loopback
// Knot server.
//
//   dns_relay --upstream PORT [--delay-ms MS] [--jitter-ms MS]
//             [--loss SHARE] [--seed N] [--upstream-window N]
//             [--lie IPV4[,IPV6]]
//
// At most --upstream-window questions (default 200) are at the server at
// once; the rest wait in order (DelayProxy::SetUpstreamWindow). --lie
// answers every A (and AAAA) question for a name that does not exist with
// that address, as many ISP resolvers do
// (DelayProxy::SetRewriteNameErrors).
//
// Prints the port it listens on (127.0.0.1) as one line, then relays until
// its standard input closes or it gets SIGTERM or SIGINT; then prints
// "relayed=N lost=M" (questions passed on, answers lost on purpose).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/delay_proxy.h"

namespace {

int Usage() {
  std::fputs(
      "usage: dns_relay --upstream PORT [--delay-ms MS] [--jitter-ms MS] "
      "[--loss SHARE] [--seed N] [--upstream-window N] "
      "[--lie IPV4[,IPV6]]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long upstream = 0, delayMs = 0, jitterMs = 0, window = 200;
  double loss = 0;
  unsigned long long seed = 1;
  std::string lie;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--upstream") {
      upstream = std::strtol(value, nullptr, 10);
    } else if (option == "--delay-ms") {
      delayMs = std::strtol(value, nullptr, 10);
    } else if (option == "--jitter-ms") {
      jitterMs = std::strtol(value, nullptr, 10);
    } else if (option == "--loss") {
      loss = std::strtod(value, nullptr);
    } else if (option == "--upstream-window") {
      window = std::strtol(value, nullptr, 10);
    } else if (option == "--seed") {
      seed = std::strtoull(value, nullptr, 10);
    } else if (option == "--lie") {
      lie = value;
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0 || upstream <= 0 || upstream > 65535 || delayMs < 0 ||
      jitterMs < 0 || loss < 0 || loss > 1 || window < 0) {
    return Usage();
  }

  // Taken by sigwait below, never delivered to the relay's thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  velmora::testing::DelayProxy relay;
  relay.SetJitter(std::chrono::milliseconds(jitterMs));
  relay.SetAnswerLoss(loss, seed);
  relay.SetUpstreamWindow(static_cast<int>(window));
  if (!lie.empty()) {
    const size_t comma = lie.find(',');
    relay.SetRewriteNameErrors(
        lie.substr(0, comma),
        comma == std::string::npos ? std::string() : lie.substr(comma + 1));
  }
  if (!relay.Start(static_cast<uint16_t>(upstream),
                   std::chrono::milliseconds(delayMs))) {
    std::fprintf(stderr, "dns_relay: %s\n", relay.Error().c_str());
    return 1;
  }
  std::printf("%u\n", relay.Port());
  std::fflush(stdout);

  // Standard input closing ends the relay too (its parent went away).
  const pthread_t main = pthread_self();
  std::thread([main] {
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    pthread_kill(main, SIGUSR1);
  }).detach();
  int signal = 0;
  sigwait(&signals, &signal);
  relay.Stop();
  std::printf("relayed=%lld lost=%lld\n",
              static_cast<long long>(relay.Relayed()),
              static_cast<long long>(relay.AnswersLost()));
  return 0;
}
