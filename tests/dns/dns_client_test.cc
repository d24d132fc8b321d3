// The c-ares client against a real authoritative server on 127.0.0.1.

#include "dns/dns_client.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/delay_proxy.h"
#include "support/dns_test_server.h"
#include "support/syscall_faults.h"
#include "support/temp_dir.h"

namespace velmora::dns {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::DnsTestServer;
using testing::SilentDnsServer;

constexpr char kServfailZone[] = "servfail.test";

std::string Ipv4(const char* a) { return std::string(a, 4); }

// Calls `done` until it holds or `limit` passes; true when it held.
template <typename Predicate>
bool Eventually(Predicate done, Clock::duration limit = seconds(15)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

std::unique_ptr<DnsClient> Client(const std::vector<std::string>& servers,
                                  int timeoutMs = 1000, int tries = 2,
                                  size_t capacity = 200000,
                                  size_t inFlight = kDefaultDnsInFlight,
                                  double rate = 0) {
  DnsClientOptions options;
  options.servers = servers;
  options.timeoutMs = timeoutMs;
  options.tries = tries;
  options.cacheCapacity = capacity;
  options.inFlight = inFlight;
  options.ratePerSecond = rate;
  std::unique_ptr<DnsClient> client;
  const Status made = NewDnsClient(options, &client);
  EXPECT_TRUE(made.ok()) << made.message();
  return client;
}

// A readable form of an answer, for comparisons.
std::string Describe(const DnsAnswer& answer) {
  std::string text =
      "status " + std::to_string(static_cast<int>(answer.status));
  for (const DnsRecord& r : answer.records) {
    text += " | " + std::to_string(r.type) + " " + r.name + " " +
            std::to_string(r.preference) + " ";
    for (unsigned char c : r.address) text += std::to_string(c) + ".";
  }
  return text;
}

class DnsClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new DnsTestServer();
    ASSERT_TRUE(server_->Start(testing::TestZoneDirectory(), {kServfailZone}))
        << server_->Error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(server_->Running());
    client_ = Client({server_->Address()});
    ASSERT_NE(client_, nullptr);
  }

  static DnsTestServer* server_;
  std::unique_ptr<DnsClient> client_;
};

DnsTestServer* DnsClientTest::server_ = nullptr;

TEST_F(DnsClientTest, AnswersHoldTheRecordsOfTheAnswerSectionInOrder) {
  DnsAnswer alias = client_->Query("alias.velmora.test", kDnsTypeA);
  ASSERT_EQ(alias.status, DnsStatus::kOk);
  ASSERT_EQ(alias.records.size(), 3u) << Describe(alias);
  EXPECT_EQ(alias.records[0].type, kDnsTypeCname);
  EXPECT_EQ(alias.records[0].name, "host.velmora.test");
  EXPECT_EQ(alias.records[1].type, kDnsTypeA);
  EXPECT_EQ(alias.records[2].type, kDnsTypeA);
  std::vector<std::string> addresses = {alias.records[1].address,
                                        alias.records[2].address};
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses[0], Ipv4("\xc0\x00\x02\x0a"));
  EXPECT_EQ(addresses[1], Ipv4("\xc0\x00\x02\x0b"));
  EXPECT_EQ(alias.records[1].ttl, 3600u);

  DnsAnswer chain = client_->Query("chain1.velmora.test", kDnsTypeAaaa);
  ASSERT_EQ(chain.status, DnsStatus::kOk);
  ASSERT_EQ(chain.records.size(), 3u) << Describe(chain);
  EXPECT_EQ(chain.records[0].name, "chain2.velmora.test");
  EXPECT_EQ(chain.records[1].name, "chain3.velmora.test");
  EXPECT_EQ(chain.records[2].type, kDnsTypeAaaa);
  EXPECT_EQ(chain.records[2].address,
            std::string("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x30", 16));

  DnsAnswer mixed = client_->Query("mixed.velmora.test", kDnsTypeMx);
  ASSERT_EQ(mixed.status, DnsStatus::kOk);
  std::multimap<uint16_t, std::string> exchangers;
  for (const DnsRecord& r : mixed.records) {
    EXPECT_EQ(r.type, kDnsTypeMx);
    exchangers.emplace(r.preference, r.name);
  }
  const std::multimap<uint16_t, std::string> expected = {
      {10, "b.mx.velmora.test"},
      {10, "c.mx.velmora.test"},
      {20, "a.mx.velmora.test"}};
  EXPECT_EQ(exchangers, expected);
}

TEST_F(DnsClientTest, NullMxExchangeIsTheRoot) {
  DnsAnswer null = client_->Query("nullmx.velmora.test", kDnsTypeMx);
  ASSERT_EQ(null.status, DnsStatus::kOk);
  ASSERT_EQ(null.records.size(), 1u);
  EXPECT_EQ(null.records[0].name, ".");
  EXPECT_EQ(null.records[0].preference, 0);
}

TEST_F(DnsClientTest, NegativeAnswersAndServerFailure) {
  struct Case {
    const char* name;
    uint16_t type;
    DnsStatus status;
  };
  const Case cases[] = {
      {"nowhere.velmora.test", kDnsTypeA, DnsStatus::kNameError},
      {"nowhere.velmora.test", kDnsTypeMx, DnsStatus::kNameError},
      {"v4only.velmora.test", kDnsTypeAaaa, DnsStatus::kOk},  // no data
      {"textonly.velmora.test", kDnsTypeMx, DnsStatus::kOk},
      {"any.servfail.test", kDnsTypeA, DnsStatus::kServerFailure},
  };
  for (const Case& c : cases) {
    const DnsAnswer answer = client_->Query(c.name, c.type);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_TRUE(answer.records.empty()) << c.name << " " << Describe(answer);
  }
}

// A name read from a damaged list may hold a zero byte. Asking anyway would
// ask about the name cut at that byte ("host.velmora.test" here, which has
// addresses) and answer for a domain the line does not hold.
TEST_F(DnsClientTest, NameWithAZeroByteIsNeverAsked) {
  const std::string name("host.velmora.test\0.example", 26);
  const int64_t before = server_->QuestionsReceived();
  const uint64_t sentBefore = client_->Stats().sent;
  for (uint16_t type : {kDnsTypeA, kDnsTypeMx}) {
    const DnsAnswer answer = client_->Query(name, type);
    EXPECT_EQ(answer.status, DnsStatus::kOtherFailure) << Describe(answer);
    EXPECT_TRUE(answer.records.empty());
  }
  EXPECT_EQ(client_->Stats().sent, sentBefore);
  // The cut name itself is answered, so the server counts that question.
  ASSERT_EQ(client_->Query("host.velmora.test", kDnsTypeA).records.size(), 2u);
  EXPECT_EQ(server_->QuestionsReceived(), before + 1);
}

TEST_F(DnsClientTest, TruncatedUdpAnswerIsAskedAgainOverTcp) {
  const int64_t udpBefore = server_->Counter("request-protocol[udp4]");
  const int64_t tcpBefore = server_->Counter("request-protocol[tcp4]");
  ASSERT_GE(tcpBefore, 0);
  const DnsAnswer big = client_->Query("big.velmora.test", kDnsTypeMx);
  ASSERT_EQ(big.status, DnsStatus::kOk);
  ASSERT_EQ(big.records.size(), 40u);
  std::vector<uint16_t> preferences;
  for (const DnsRecord& r : big.records) preferences.push_back(r.preference);
  std::sort(preferences.begin(), preferences.end());
  for (uint16_t i = 0; i < 40; ++i) EXPECT_EQ(preferences[i], i + 1);
  EXPECT_EQ(server_->Counter("request-protocol[udp4]"), udpBefore + 1);
  EXPECT_EQ(server_->Counter("request-protocol[tcp4]"), tcpBefore + 1);
}

TEST_F(DnsClientTest, CachedWithinTtlWhateverTheCase) {
  const int64_t before = server_->QuestionsReceived();
  const DnsAnswer first = client_->Query("host.velmora.test", kDnsTypeA);
  ASSERT_EQ(first.status, DnsStatus::kOk);
  const DnsAnswer second = client_->Query("HOST.Velmora.Test.", kDnsTypeA);
  EXPECT_EQ(Describe(second), Describe(first));
  // Another type is another question.
  ASSERT_EQ(client_->Query("host.velmora.test", kDnsTypeAaaa).status,
            DnsStatus::kOk);
  const DnsClientStats stats = client_->Stats();
  EXPECT_EQ(stats.queries, 3u);
  EXPECT_EQ(stats.cacheHits, 1u);
  EXPECT_EQ(stats.sent, 2u);
  EXPECT_EQ(server_->QuestionsReceived(), before + 2);
}

TEST_F(DnsClientTest, NegativeAnswersAndFailuresAreRemembered) {
  for (const auto& [name, type] : std::vector<std::pair<std::string, uint16_t>>{
           {"nowhere.velmora.test", kDnsTypeA},
           {"v4only.velmora.test", kDnsTypeAaaa},
           {"any.servfail.test", kDnsTypeA}}) {
    const uint64_t sent = client_->Stats().sent;
    const DnsAnswer first = client_->Query(name, type);
    const DnsAnswer second = client_->Query(name, type);
    EXPECT_EQ(Describe(second), Describe(first)) << name;
    EXPECT_EQ(client_->Stats().sent, sent + 1) << name;
  }
}

// Asks `name` until it goes out on the wire again; returns how long after
// the first answer that happened, or a negative time when it never did.
Clock::duration TimeUntilAskedAgain(DnsClient* client, const std::string& name,
                                    uint16_t type, DnsStatus status) {
  const uint64_t sent = client->Stats().sent;
  const DnsAnswer first = client->Query(name, type);
  const auto answered = Clock::now();
  EXPECT_EQ(first.status, status) << name;
  if (first.status != status || client->Stats().sent != sent + 1) {
    return seconds(-1);
  }
  if (!Eventually([&] {
        client->Query(name, type);
        return client->Stats().sent == sent + 2;
      })) {
    return seconds(-1);
  }
  return Clock::now() - answered;
}

TEST_F(DnsClientTest, PositiveAnswerExpiresWithItsTtl) {
  // brief.velmora.test has a TTL of 2 seconds.
  const auto kept = TimeUntilAskedAgain(client_.get(), "brief.velmora.test",
                                        kDnsTypeA, DnsStatus::kOk);
  EXPECT_GE(kept, milliseconds(1500));
}

TEST_F(DnsClientTest, NegativeAnswerExpiresWithTheSoaMinimum) {
  // short.test's SOA has a MINIMUM (and TTL) of 2 seconds.
  const auto kept = TimeUntilAskedAgain(client_.get(), "absent.short.test",
                                        kDnsTypeA, DnsStatus::kNameError);
  EXPECT_GE(kept, milliseconds(1500));
}

TEST_F(DnsClientTest, IdenticalQuestionsAtOnceGoOutOnce) {
  constexpr int kThreads = 64;
  const int64_t before = server_->Counter("query-type[MX]");
  std::mutex mutex;
  std::condition_variable go;
  bool started = false;
  std::vector<std::string> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return started; });
      }
      answers[i] = Describe(client_->Query(
          i % 2 ? "Mixed.velmora.test" : "mixed.velmora.test.", kDnsTypeMx));
    });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  go.notify_all();
  for (std::thread& t : threads) t.join();
  for (const std::string& answer : answers) EXPECT_EQ(answer, answers[0]);
  EXPECT_NE(answers[0].find("b.mx.velmora.test"), std::string::npos);
  const DnsClientStats stats = client_->Stats();
  EXPECT_EQ(stats.queries, uint64_t{kThreads});
  EXPECT_EQ(stats.sent, 1u);
  EXPECT_EQ(stats.cacheHits + stats.sharedWaits, uint64_t{kThreads - 1});
  EXPECT_EQ(server_->Counter("query-type[MX]"), before + 1);
}

TEST_F(DnsClientTest, SilentServerGivesTimeOutWithinTheBound) {
  SilentDnsServer silent;
  ASSERT_TRUE(silent.Ok());
  std::unique_ptr<DnsClient> client = Client({silent.Address()});  // defaults
  const auto start = Clock::now();
  const DnsAnswer answer = client->Query("host.velmora.test", kDnsTypeA);
  const auto took = Clock::now() - start;
  EXPECT_EQ(answer.status, DnsStatus::kTimeout);
  EXPECT_TRUE(answer.records.empty());
  // Two asks of 1 s + 2 s of tries, 0.5 s apart: about 6.5 s, sent 4 times.
  EXPECT_GE(took, milliseconds(6000));
  EXPECT_LT(took, seconds(8));
  EXPECT_EQ(silent.Received(), 4);
  EXPECT_EQ(client->Stats().reasked, 1u);
  // The failure is remembered for a moment instead of waiting again.
  const auto again = Clock::now();
  EXPECT_EQ(client->Query("host.velmora.test", kDnsTypeA).status,
            DnsStatus::kTimeout);
  EXPECT_LT(Clock::now() - again, seconds(1));
  EXPECT_EQ(client->Stats().sent, 1u);
}

// Three ways of getting no answer, asked again as each deserves. REFUSED
// is the server's policy, not a loss: final for that server at once, so a
// refused name that is frequent in a list holds no worker up. SERVFAIL may
// pass (a resolver caches it briefly): asked again for about a second. A
// time-out keeps every try and the ask after the back-off. Each is still
// an answer DNS never gave.
TEST_F(DnsClientTest, RefusedServfailAndTimeOutsAreAskedAgainAsTheyDeserve) {
  SilentDnsServer silent;
  ASSERT_TRUE(silent.Ok());
  struct Case {
    const char* what;
    const char* name;
    bool silentServer;
    int questions;  // that reached the server
    uint64_t reasked;
  } const cases[] = {
      // The loopback server serves no zone above this name.
      {"refused", "host.refused.example", false, 1, 0},
      {"servfail", "any.servfail.test", false, 3, 2},
      // Two tries of 200 and 400 ms, 0.5 s apart, twice.
      {"time-out", "host.velmora.test", true, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<DnsClient> client =
        Client({c.silentServer ? silent.Address() : server_->Address()}, 200);
    ASSERT_NE(client, nullptr);
    const int64_t before =
        c.silentServer ? silent.Received() : server_->QuestionsReceived();
    const DnsAnswer answer = client->Query(c.name, kDnsTypeMx);
    const int64_t after =
        c.silentServer ? silent.Received() : server_->QuestionsReceived();
    EXPECT_TRUE(DnsNeverAnswered(answer.status)) << Describe(answer);
    EXPECT_TRUE(answer.records.empty());
    EXPECT_EQ(after - before, c.questions);
    EXPECT_EQ(client->Stats().reasked, c.reasked);
    EXPECT_EQ(client->Stats().sent, 1u);
  }
}

// A server that refuses a name is passed over for the next one, which
// answers; a name every server refuses is final after one question to
// each.
TEST_F(DnsClientTest, ARefusingServerIsPassedOverForTheNext) {
  // A second server that serves only short.test, so it refuses the rest.
  testing::TempDir zones;
  std::filesystem::copy_file(
      std::filesystem::path(testing::TestZoneDirectory()) / "short.test.zone",
      zones.path() + "/short.test.zone");
  DnsTestServer refusing;
  ASSERT_TRUE(refusing.Start(zones.path())) << refusing.Error();
  std::unique_ptr<DnsClient> client =
      Client({refusing.Address(), server_->Address()});
  ASSERT_NE(client, nullptr);
  struct Case {
    const char* name;
    DnsStatus status;
    int64_t toRefusing;
    int64_t toServer;
  } const cases[] = {
      {"host.velmora.test", DnsStatus::kOk, 1, 1},
      {"host.refused.example", DnsStatus::kServerFailure, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t refusingBefore = refusing.QuestionsReceived();
    const int64_t serverBefore = server_->QuestionsReceived();
    EXPECT_EQ(client->Query(c.name, kDnsTypeA).status, c.status);
    EXPECT_EQ(refusing.QuestionsReceived() - refusingBefore, c.toRefusing);
    EXPECT_EQ(server_->QuestionsReceived() - serverBefore, c.toServer);
  }
  EXPECT_EQ(client->Stats().reasked, 0u);
}

TEST_F(DnsClientTest, PortWithoutListenerFailsAtOnce) {
  const uint16_t port = testing::UnusedPort();
  ASSERT_NE(port, 0);
  std::unique_ptr<DnsClient> client =
      Client({"127.0.0.1:" + std::to_string(port)});
  const auto start = Clock::now();
  const DnsAnswer answer = client->Query("host.velmora.test", kDnsTypeA);
  EXPECT_NE(answer.status, DnsStatus::kOk);
  EXPECT_TRUE(answer.records.empty());
  // Refused at once, not after the tries' time-outs.
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
}

TEST_F(DnsClientTest, ServersAreTriedInTheOrderGiven) {
  SilentDnsServer silent;
  ASSERT_TRUE(silent.Ok());
  const std::string unused =
      "127.0.0.1:" + std::to_string(testing::UnusedPort());
  std::unique_ptr<DnsClient> client =
      Client({unused, silent.Address(), server_->Address()}, 300, 2);
  const DnsAnswer answer = client->Query("host.velmora.test", kDnsTypeA);
  EXPECT_EQ(answer.status, DnsStatus::kOk) << Describe(answer);
  EXPECT_EQ(answer.records.size(), 2u);
  EXPECT_GE(silent.Received(), 1);
}

TEST_F(DnsClientTest, ManyThreadsResolveAMixedSetLikeOneThreadDoes) {
  const std::vector<std::pair<std::string, uint16_t>> questions = {
      {"host.velmora.test", kDnsTypeA},
      {"host.velmora.test", kDnsTypeAaaa},
      {"alias.velmora.test", kDnsTypeA},
      {"chain1.velmora.test", kDnsTypeAaaa},
      {"mixed.velmora.test", kDnsTypeMx},
      {"nullmx.velmora.test", kDnsTypeMx},
      {"halfnull.velmora.test", kDnsTypeMx},
      {"big.velmora.test", kDnsTypeMx},
      {"nowhere.velmora.test", kDnsTypeA},
      {"v4only.velmora.test", kDnsTypeAaaa},
      {"v6only.velmora.test", kDnsTypeAaaa},
      {"any.servfail.test", kDnsTypeMx},
      {"a.mx.velmora.test", kDnsTypeA},
      {"c.mx.velmora.test", kDnsTypeAaaa},
      {"x1.bench.velmora.test", kDnsTypeA},
      {"x2.bench.velmora.test", kDnsTypeMx},
  };
  std::vector<std::string> expected;
  for (const auto& [name, type] : questions) {
    expected.push_back(Describe(client_->Query(name, type)));
  }
  // A tiny cache evicts all the time while the threads run.
  for (size_t capacity : {size_t{200000}, size_t{4}}) {
    std::unique_ptr<DnsClient> client =
        Client({server_->Address()}, 1000, 2, capacity);
    constexpr int kThreads = 200;
    constexpr int kRounds = 5;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          for (size_t i = 0; i < questions.size(); ++i) {
            const size_t q = (i + t) % questions.size();
            if (Describe(client->Query(questions[q].first,
                                       questions[q].second)) != expected[q]) {
              mismatches.fetch_add(1);
            }
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0) << "capacity " << capacity;
    const DnsClientStats stats = client->Stats();
    EXPECT_EQ(stats.queries, uint64_t{kThreads} * kRounds * questions.size());
    EXPECT_EQ(stats.queries, stats.cacheHits + stats.sharedWaits + stats.sent);
  }
}

TEST_F(DnsClientTest, DestructionEndsEveryWaitingCall) {
  SilentDnsServer silent;
  ASSERT_TRUE(silent.Ok());
  std::unique_ptr<DnsClient> client = Client({silent.Address()});
  constexpr int kThreads = 6;
  std::vector<DnsAnswer> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      answers[i] = client->Query("w" + std::to_string(i % 3) + ".velmora.test",
                                 kDnsTypeA);
    });
  }
  // Three distinct questions reach the silent server; then all six callers
  // are waiting.
  ASSERT_TRUE(Eventually([&] {
    return silent.Received() >= 3 &&
           client->Stats().queries == uint64_t{kThreads};
  }));
  const auto start = Clock::now();
  client.reset();
  for (std::thread& t : threads) t.join();
  EXPECT_LT(Clock::now() - start, seconds(2));
  for (const DnsAnswer& answer : answers) {
    // Cancelled, not timed out.
    EXPECT_EQ(answer.status, DnsStatus::kOtherFailure);
  }
}

// Collects the answers of questions asked ahead, by name.
class AheadAnswers {
 public:
  // Asks ahead; true when the answer was at hand.
  bool Ask(DnsClient* client, const std::string& name, uint16_t type) {
    DnsAnswer answer;
    const bool now = client->QueryAhead(
        name, type, &answer,
        [this, name](const DnsAnswer& delivered) { Put(name, delivered); });
    if (now) Put(name, answer);
    return now;
  }

  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, seconds(30),
                             [&] { return answers_.size() >= count; });
  }

  std::map<std::string, DnsAnswer> Answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 private:
  // Notifies under the lock: a test that saw its last answer may destroy
  // this at once, while a loop thread would still be notifying.
  void Put(const std::string& name, const DnsAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[name] = answer;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, DnsAnswer> answers_;
};

TEST_F(DnsClientTest, AnswersLostOnTheWayAreAskedForAgain) {
  // Every question's first two answers are lost: both tries of the first
  // ask time out, and only the ask after the back-off gets through.
  testing::DelayProxy relay;
  relay.SetLoseFirstAnswers(2);
  ASSERT_TRUE(relay.Start(server_->Port(), milliseconds(0))) << relay.Error();
  std::unique_ptr<DnsClient> client = Client({relay.Address()}, 200, 2);
  const DnsAnswer answer = client->Query("host.velmora.test", kDnsTypeA);
  EXPECT_EQ(answer.status, DnsStatus::kOk) << Describe(answer);
  EXPECT_EQ(answer.records.size(), 2u);
  EXPECT_EQ(client->Stats().reasked, 1u);
  EXPECT_EQ(relay.AnswersLost(), 2);

  // A real answer is final at once: no data, NXDOMAIN and a null MX are
  // not asked again.
  testing::DelayProxy clean;
  ASSERT_TRUE(clean.Start(server_->Port(), milliseconds(0))) << clean.Error();
  std::unique_ptr<DnsClient> direct = Client({clean.Address()});
  EXPECT_EQ(direct->Query("v4only.velmora.test", kDnsTypeAaaa).status,
            DnsStatus::kOk);
  EXPECT_EQ(direct->Query("nowhere.velmora.test", kDnsTypeA).status,
            DnsStatus::kNameError);
  EXPECT_EQ(direct->Query("nullmx.velmora.test", kDnsTypeMx).status,
            DnsStatus::kOk);
  EXPECT_EQ(direct->Stats().reasked, 0u);
  EXPECT_EQ(direct->Stats().sent, 3u);
}

TEST_F(DnsClientTest, QuestionsAskedAheadShareTheCacheAndTheWire) {
  testing::DelayProxy relay;
  ASSERT_TRUE(relay.Start(server_->Port(), milliseconds(100))) << relay.Error();
  std::unique_ptr<DnsClient> client = Client({relay.Address()});
  AheadAnswers ahead;
  EXPECT_FALSE(ahead.Ask(client.get(), "a1.bench.velmora.test", kDnsTypeA));
  // The same question again, and a caller who waits for it: one question
  // on the wire for all three.
  AheadAnswers again;
  EXPECT_FALSE(again.Ask(client.get(), "a1.bench.velmora.test", kDnsTypeA));
  const DnsAnswer waited = client->Query("a1.bench.velmora.test", kDnsTypeA);
  ASSERT_TRUE(ahead.WaitFor(1));
  ASSERT_TRUE(again.WaitFor(1));
  EXPECT_EQ(Describe(ahead.Answers()["a1.bench.velmora.test"]),
            Describe(waited));
  EXPECT_EQ(Describe(again.Answers()["a1.bench.velmora.test"]),
            Describe(waited));
  EXPECT_EQ(waited.status, DnsStatus::kOk);
  // Answered now: at hand from the cache.
  EXPECT_TRUE(ahead.Ask(client.get(), "a1.bench.velmora.test", kDnsTypeA));
  EXPECT_EQ(client->Stats().sent, 1u);
  EXPECT_EQ(relay.Relayed(), 1);
}

TEST_F(DnsClientTest, CancelAheadWithdrawsWhatNoCallerWaitsFor) {
  // One question on the wire at a time, each held 300 ms: the rest wait in
  // the queue when the look-ahead is cancelled.
  testing::DelayProxy relay;
  ASSERT_TRUE(relay.Start(server_->Port(), milliseconds(300))) << relay.Error();
  std::unique_ptr<DnsClient> client =
      Client({relay.Address()}, 2000, 2, 200000, /*inFlight=*/1);
  AheadAnswers ahead;
  const std::vector<std::string> names = {
      "c1.bench.velmora.test", "c2.bench.velmora.test", "c3.bench.velmora.test",
      "c4.bench.velmora.test"};
  for (const std::string& name : names) {
    EXPECT_FALSE(ahead.Ask(client.get(), name, kDnsTypeA));
  }
  // A caller joins one of the waiting questions.
  std::thread caller([&] {
    EXPECT_EQ(client->Query("c4.bench.velmora.test", kDnsTypeA).status,
              DnsStatus::kOk);
  });
  ASSERT_TRUE(Eventually([&] { return client->Stats().sharedWaits >= 1; }));
  client->CancelAhead();
  ASSERT_TRUE(ahead.WaitFor(names.size()));
  caller.join();

  int withdrawn = 0;
  for (const auto& [name, answer] : ahead.Answers()) {
    if (answer.status == DnsStatus::kCancelled) {
      ++withdrawn;
      EXPECT_NE(name, "c4.bench.velmora.test");
    } else {
      EXPECT_EQ(answer.status, DnsStatus::kOk) << name;
    }
  }
  // Those not on the wire yet, but the one the caller waits for.
  EXPECT_GE(withdrawn, 1);
  EXPECT_EQ(client->Stats().withdrawn, static_cast<uint64_t>(withdrawn));
  EXPECT_EQ(ahead.Answers()["c4.bench.velmora.test"].status, DnsStatus::kOk);
  // A withdrawn question is not remembered: asked again, it goes out.
  EXPECT_EQ(client->Query("c2.bench.velmora.test", kDnsTypeA).status,
            DnsStatus::kOk);
}

TEST_F(DnsClientTest, TheWindowAndTheRateCapBoundTheWire) {
  struct Case {
    const char* label;
    size_t inFlight;
    double rate;
    milliseconds delay;
    // 12 questions through a relay: at least this long, whatever the load.
    milliseconds atLeast;
  } const cases[] = {
      // One question a loop at a time (two loops), 150 ms each: six rounds.
      {"window", 2, 0, milliseconds(150), milliseconds(800)},
      // 10 a second (5 a loop), one at a time: the loop with six or more
      // questions waits at least five gaps of 200 ms.
      {"rate", kDefaultDnsInFlight, 10, milliseconds(0), milliseconds(900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::DelayProxy relay;
    ASSERT_TRUE(relay.Start(server_->Port(), c.delay)) << relay.Error();
    std::unique_ptr<DnsClient> client =
        Client({relay.Address()}, 2000, 2, 200000, c.inFlight, c.rate);
    AheadAnswers ahead;
    const auto start = Clock::now();
    for (int i = 0; i < 12; ++i) {
      ahead.Ask(
          client.get(),
          std::string(c.label) + std::to_string(i) + ".bench.velmora.test",
          kDnsTypeA);
    }
    ASSERT_TRUE(ahead.WaitFor(12));
    EXPECT_GE(Clock::now() - start, c.atLeast);
    for (const auto& [name, answer] : ahead.Answers()) {
      EXPECT_EQ(answer.status, DnsStatus::kOk) << name;
    }
    EXPECT_EQ(relay.Relayed(), 12);
  }
}

// The loop's wait on its sockets fails (here the kernel refuses poll on
// the loop threads, which inherit a seccomp filter from the thread that
// makes the client): the loop cannot go on. Its questions, and every one
// asked later, end at once as answers DNS never gave, so that a run counts
// their lines and says so instead of sorting them by their TLD in silence;
// and the client says why.
TEST_F(DnsClientTest, QuestionsOfALoopWhoseWaitFailedCountAsNeverAnswered) {
  const std::vector<long> polls = {
#ifdef SYS_poll
      SYS_poll,
#endif
      SYS_ppoll};
  std::unique_ptr<DnsClient> client;
  bool filtered = false;
  std::thread maker([&] {
    filtered = testing::FailSystemCallsWith(polls, ENOMEM);
    if (filtered) client = Client({server_->Address()});
  });
  maker.join();
  ASSERT_TRUE(filtered) << "seccomp is not available here";
  ASSERT_NE(client, nullptr);
  for (const char* name : {"host.velmora.test", "mixed.velmora.test"}) {
    const DnsAnswer answer = client->Query(name, kDnsTypeMx);
    EXPECT_EQ(answer.status, DnsStatus::kClientFailure) << Describe(answer);
    EXPECT_TRUE(DnsNeverAnswered(answer.status));
  }
  AheadAnswers ahead;
  if (!ahead.Ask(client.get(), "alias.velmora.test", kDnsTypeA)) {
    ASSERT_TRUE(ahead.WaitFor(1));
  }
  EXPECT_EQ(ahead.Answers()["alias.velmora.test"].status,
            DnsStatus::kClientFailure);
  const Status failure = client->Failure();
  EXPECT_EQ(failure.code(), std::errc::not_enough_memory)
      << failure.Describe();
  EXPECT_NE(failure.message().find("DNS"), std::string::npos);
}

// A resolver that answers names that do not exist with an address of its
// own (the relay in front of the test server, lying as ISP resolvers do)
// is found by the probe, which asks each server on its own; from then on
// its answers made only of that address are NXDOMAIN, even for a question
// asked while the probe still waited for a silent second server, and its
// true answers stay as they are.
TEST_F(DnsClientTest, TheProbeFindsAServerThatAnswersNamesThatDoNotExist) {
  testing::DelayProxy liar;
  liar.SetRewriteNameErrors("192.0.2.77", "2001:db8::77");
  ASSERT_TRUE(liar.Start(server_->Port(), milliseconds(0))) << liar.Error();

  std::unique_ptr<DnsClient> honest = Client({server_->Address()});
  honest->StartNameProbe();
  const NameProbeResult clean = honest->NameProbe();
  EXPECT_TRUE(clean.probed);
  EXPECT_TRUE(clean.rewriters.empty());
  EXPECT_EQ(clean.questions, 6u);  // three names, A and AAAA

  // Before any probe: the lie is an answer like any other.
  std::unique_ptr<DnsClient> unprobed = Client({liar.Address()});
  EXPECT_FALSE(unprobed->NameProbe().probed);
  const DnsAnswer believed = unprobed->Query("dead.velmora.test", kDnsTypeA);
  EXPECT_EQ(believed.status, DnsStatus::kOk) << Describe(believed);

  SilentDnsServer silent;
  ASSERT_TRUE(silent.Ok());
  std::unique_ptr<DnsClient> client =
      Client({liar.Address(), silent.Address()}, 200, 2);
  client->StartNameProbe();
  const DnsAnswer dead = client->Query("dead.velmora.test", kDnsTypeA);
  EXPECT_EQ(dead.status, DnsStatus::kNameError) << Describe(dead);
  EXPECT_TRUE(dead.rewritten);
  EXPECT_TRUE(dead.records.empty());
  const NameProbeResult found = client->NameProbe();
  EXPECT_EQ(found.questions, 12u);
  ASSERT_EQ(found.rewriters.size(), 1u);
  EXPECT_EQ(found.rewriters[0].server, liar.Address());
  EXPECT_EQ(found.rewriters[0].addresses,
            (std::vector<std::string>{"192.0.2.77", "2001:db8::77"}));

  struct Case {
    const char* name;
    uint16_t type;
    DnsStatus status;
    size_t records;
    bool rewritten;
  } const cases[] = {
      {"dead.velmora.test", kDnsTypeAaaa, DnsStatus::kNameError, 0, true},
      {"host.velmora.test", kDnsTypeA, DnsStatus::kOk, 2, false},
      {"v6only.velmora.test", kDnsTypeAaaa, DnsStatus::kOk, 1, false},
      // The relay rewrites addresses only, as rewriting resolvers do.
      {"dead.velmora.test", kDnsTypeMx, DnsStatus::kNameError, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DnsAnswer answer = client->Query(c.name, c.type);
    EXPECT_EQ(answer.status, c.status) << Describe(answer);
    EXPECT_EQ(answer.records.size(), c.records);
    EXPECT_EQ(answer.rewritten, c.rewritten);
  }
}

// A silent server holds the probe only for the tries of one ask: each
// question goes to it once a round and is not asked again after the
// back-off, as other questions are.
TEST_F(DnsClientTest, ASilentServerHoldsTheProbeForOneAskOnly) {
  SilentDnsServer silent;
  ASSERT_TRUE(silent.Ok());
  std::unique_ptr<DnsClient> client =
      Client({silent.Address(), server_->Address()}, 200, 2);
  client->StartNameProbe();
  const NameProbeResult result = client->NameProbe();
  EXPECT_TRUE(result.rewriters.empty());
  EXPECT_EQ(result.questions, 12u);
  // Six questions, two rounds each.
  EXPECT_EQ(silent.Received(), 12);
  EXPECT_EQ(client->Stats().reasked, 0u);
  // Then the client asks as before.
  EXPECT_EQ(client->Query("host.velmora.test", kDnsTypeA).status,
            DnsStatus::kOk);
}

TEST(DnsClientRestartTest, RecoversWhenTheServerComesBack) {
  DnsTestServer server;
  ASSERT_TRUE(server.Start(testing::TestZoneDirectory())) << server.Error();
  std::unique_ptr<DnsClient> client = Client({server.Address()}, 300, 2);
  ASSERT_EQ(client->Query("host.velmora.test", kDnsTypeA).status,
            DnsStatus::kOk);

  server.Stop();
  const DnsAnswer down = client->Query("v4only.velmora.test", kDnsTypeA);
  EXPECT_NE(down.status, DnsStatus::kOk);
  EXPECT_TRUE(down.records.empty());
  // Cached answers outlive the server.
  EXPECT_EQ(client->Query("host.velmora.test", kDnsTypeA).status,
            DnsStatus::kOk);

  ASSERT_TRUE(server.Restart()) << server.Error();
  // The failure is remembered for at most 2 seconds; then the name resolves.
  EXPECT_TRUE(Eventually([&] {
    return client->Query("v4only.velmora.test", kDnsTypeA).status ==
           DnsStatus::kOk;
  }));
}

}  // namespace
}  // namespace velmora::dns
