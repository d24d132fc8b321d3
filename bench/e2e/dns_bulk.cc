// dns_bulk: the bulk-resolution limit of the end-to-end benchmark: every
// distinct question a list needs, asked ahead through the DNS client with
// many in flight, timed until the last is answered.
//
//   dns_bulk --server ADDR [--in-flight N] QUESTIONS
//
// QUESTIONS holds one "NAME<TAB>TYPE" per line (TYPE 1, 15 or 28). Prints
// "questions=N seconds=S unanswered=U".

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dns/dns_client.h"

int main(int argc, char** argv) {
  std::string server, path;
  size_t inFlight = 5000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--server" && i + 1 < argc) {
      server = argv[++i];
    } else if (arg == "--in-flight" && i + 1 < argc) {
      inFlight = std::strtoul(argv[++i], nullptr, 10);
    } else {
      path = arg;
    }
  }
  std::ifstream in(path);
  if (server.empty() || !in || inFlight == 0) {
    std::fputs("usage: dns_bulk --server ADDR [--in-flight N] QUESTIONS\n",
               stderr);
    return 2;
  }
  std::vector<std::pair<std::string, uint16_t>> questions;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    questions.emplace_back(
        line.substr(0, tab),
        static_cast<uint16_t>(std::stoi(line.substr(tab + 1))));
  }

  velmora::platform::DnsClientOptions options;
  options.servers = {server};
  options.inFlight = inFlight;
  std::string error;
  auto client = velmora::platform::NewDnsClient(options, &error);
  if (!client) {
    std::fprintf(stderr, "dns_bulk: %s\n", error.c_str());
    return 1;
  }

  std::mutex mutex;
  std::condition_variable done;
  size_t pending = 0, unanswered = 0;
  const auto finished = [&](const velmora::platform::DnsAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex);
    if (velmora::platform::DnsNeverAnswered(answer.status)) ++unanswered;
    if (--pending == 0) done.notify_all();
  };
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [name, type] : questions) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The client queues what the window does not let out; keep the queue
      // short all the same.
      done.wait(lock, [&] { return pending < 2 * inFlight; });
      ++pending;
    }
    velmora::platform::DnsAnswer answer;
    if (client->QueryAhead(name, type, &answer, [&](const auto& delivered) {
          finished(delivered);
          std::lock_guard<std::mutex> lock(mutex);
          done.notify_all();
        })) {
      finished(answer);
    }
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return pending == 0; });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf("questions=%zu seconds=%.3f unanswered=%zu\n", questions.size(),
              seconds, unanswered);
  return 0;
}
