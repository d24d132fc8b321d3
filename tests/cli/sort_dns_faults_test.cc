// velmora-cli sort against a real DNS server (Knot on 127.0.0.1) that
// misbehaves: killed and started again mid-run, slow, failing, and giving
// absurd answers. Every run ends, within the DNS client's time bounds, with
// every line counted exactly once: under its country when DNS answered,
// under its TLD's or "Others" when it did not.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/sort_fixture.h"
#include "rules/json.h"
#include "support/delay_proxy.h"
#include "support/dns_test_server.h"
#include "support/syscall_faults.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using fixtures::AllRecords;
using fixtures::CliProcess;
using fixtures::CliResult;
using fixtures::Records;
using fixtures::ResultDirectoryOf;
using fixtures::TableCounts;
using fixtures::WaitFor;
using fixtures::WriteFile;

// Mail exchangers first, then the domain's addresses, then the TLD. The
// fixture database has 192.0.2.0/24 in Germany, 198.51.100.0/25 in France.
const char kDnsRulePack[] = R"({
  "schema": "rules/v1",
  "modes": [{"id": 0, "key": "mx-domain-tld", "label": "M",
             "order": ["mx", "domain", "tld"], "null_mx": "skip_domain"}],
  "entries": [
    {"name": "Germany", "match": ".de", "file": "de.txt"},
    {"name": "France", "match": ".fr", "file": "fr.txt"},
    {"name": "Others", "match": "", "file": "others.txt", "fallback": "no_mx"}
  ]
})";

constexpr char kBrokenZone[] = "broken.test";

// A name of exactly 255 bytes on the wire (the most DNS allows) under
// faults.test: four labels, then "faults", "test" and the root.
std::string LongestName() {
  return std::string(63, 'a') + "." + std::string(63, 'b') + "." +
         std::string(63, 'c') + "." + std::string(49, 'd') + ".faults.test";
}

// The zone: any name under ok.faults.test has a German exchanger; "many"
// has three hundred exchangers without addresses before a French one (too
// big for UDP); "long" an exchanger whose name is as long as names get;
// loop1 and loop2 are CNAMEs of each other, and loopmx's exchanger is one.
std::string FaultZone() {
  std::string zone =
      "$ORIGIN faults.test.\n"
      "$TTL 3600\n"
      "@ SOA ns hostmaster 1 3600 600 86400 300\n"
      "@ NS ns\n"
      "ns A 127.0.0.1\n"
      "de-mx A 192.0.2.1\n"
      "fr-mx A 198.51.100.7\n"
      "*.ok MX 10 de-mx\n"
      "loop1 CNAME loop2\n"
      "loop2 CNAME loop1\n"
      "loopmx MX 10 loop1\n";
  for (int i = 1; i <= 300; ++i) {
    zone += "many MX " + std::to_string(i) + " nx" + std::to_string(i) + "\n";
  }
  zone += "many MX 301 fr-mx\n";
  zone += "long MX 10 " + LongestName() + ".\n";
  zone += LongestName() + ". A 192.0.2.2\n";
  return zone;
}

class SortDnsFaultsTest : public fixtures::SortFixture {
 protected:
  static void SetUpTestSuite() {
    zones_ = new testing::TempDir();
    WriteFile(zones_->path() + "/faults.test.zone", FaultZone());
  }
  static void TearDownTestSuite() {
    delete zones_;
    zones_ = nullptr;
  }

  void SetUp() override {
    SortFixture::SetUp();
    WriteFile(AppDir() + "/rulepack.json", kDnsRulePack);
    ASSERT_TRUE(server_.Start(zones_->path(), {kBrokenZone}))
        << server_.Error();
  }

  // `count` lines, each with a domain of its own under ok.faults.test, so
  // that every line needs a question of its own.
  static std::vector<std::string> FreshLines(int count,
                                             const std::string& tag) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      lines.push_back("u" + std::to_string(i) + "@" + tag + std::to_string(i) +
                      ".ok.faults.test");
    }
    return lines;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  static testing::TempDir* zones_;
  testing::DnsTestServer server_;
};

testing::TempDir* SortDnsFaultsTest::zones_ = nullptr;

// One run over domains whose answers are failures or absurd, each twice
// (the second time from the cache or from a question already on the wire).
TEST_F(SortDnsFaultsTest, FailingTruncatedAndAbsurdAnswers) {
  struct Domain {
    std::string name;
    std::string country;
  } const domains[] = {
      {"a1.ok.faults.test", "Germany"},
      // 301 exchangers: the answer comes over TCP, all are tried in turn.
      {"many.faults.test", "France"},
      {"long.faults.test", "Germany"},
      {"loop1.faults.test", "Others"},
      {"loopmx.faults.test", "Others"},
      {"nowhere.faults.test", "Others"},
      {"any.broken.test", "Others"},  // SERVFAIL
      // The server refuses names outside its zones: the TLD decides.
      {"example.de", "Germany"},
      {"example.fr", "France"},
  };
  std::vector<std::string> lines;
  std::map<std::string, std::set<std::string>> expected;  // file -> records
  const std::map<std::string, std::string> files = {
      {"Germany", "de.txt"}, {"France", "fr.txt"}, {"Others", "others.txt"}};
  std::map<std::string, uint64_t> counts;
  for (const Domain& domain : domains) {
    for (const char* user : {"first", "second"}) {
      lines.push_back(std::string(user) + "@" + domain.name);
      expected[files.at(domain.country)].insert(lines.back());
      ++counts[domain.country];
    }
  }
  WriteFile(ListPath(), Joined(lines));
  const int64_t tcpBefore = server_.Counter("request-protocol[tcp4]");
  const int64_t questionsBefore = server_.QuestionsReceived();

  const CliResult result =
      Sort({"--threads", "8", "--delay-ms", "0", ListPath()},
           std::chrono::seconds(120), server_.Address());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TableCounts(result.out), counts);
  const std::string dir = ResultDirectoryOf(result.err);
  for (const auto& [file, records] : expected) {
    const std::vector<std::string> written = Records(dir + file);
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), records)
        << file;
    EXPECT_EQ(written.size(), records.size()) << file;
  }
  EXPECT_GT(server_.Counter("request-protocol[tcp4]"), tcpBefore);
  // Each of the 300 exchangers without an address was asked for A and AAAA.
  EXPECT_GE(server_.QuestionsReceived() - questionsBefore, 600);
}

// The server is killed mid-run and started again. Lines asked about while
// it was down go to "Others" (their TLD is nobody's); once it is back,
// lines are sorted by their exchangers again. One worker, so that the
// list's order is the order of the run, and a cap of 40 questions a second,
// so that the look-ahead cannot fetch the whole list before the server
// goes down.
TEST_F(SortDnsFaultsTest, ServerKilledAndStartedAgainMidRun) {
  const std::vector<std::string> lines = FreshLines(400, "r");
  WriteFile(ListPath(), Joined(lines));
  std::vector<std::string> args = SortArgs(
      {"--threads", "1", "--delay-ms", "0", ListPath()}, server_.Address());
  args.insert(args.begin(), {"--dns-rate", "40"});
  CliProcess process(args, Scratch());
  std::string dir;
  ASSERT_TRUE(WaitFor([&] {
    dir = ResultDirectoryOf(process.ErrSoFar());
    return !dir.empty() && Records(dir + "de.txt").size() >= 20;
  }));
  server_.Stop();
  ASSERT_TRUE(WaitFor([&] { return Records(dir + "others.txt").size() >= 5; }));
  ASSERT_TRUE(server_.Restart()) << server_.Error();
  const size_t sortedWhenBack =
      Records(dir + "de.txt").size() + Records(dir + "others.txt").size();
  ASSERT_LT(sortedWhenBack + 50, lines.size())
      << "the run ended before the server came back";
  const CliResult result = process.WaitAtMost(std::chrono::seconds(120));
  ASSERT_FALSE(result.timedOut);

  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> de = Records(dir + "de.txt");
  const std::vector<std::string> others = Records(dir + "others.txt");
  const std::map<std::string, uint64_t> counts = TableCounts(result.out);
  EXPECT_EQ(counts.at("Germany"), de.size());
  EXPECT_EQ(counts.at("Others"), others.size());
  EXPECT_GE(others.size(), 5u);
  std::vector<std::string> all = AllRecords(dir);
  std::vector<std::string> sortedLines = lines;
  std::sort(sortedLines.begin(), sortedLines.end());
  EXPECT_EQ(all, sortedLines);
  // Sorted by the exchanger again once the server was back.
  ASSERT_FALSE(de.empty());
  EXPECT_EQ(de.back(), lines.back());
  // The run says what DNS never answered; the exit status is unchanged.
  EXPECT_NE(result.err.find("DNS gave no answer for "), std::string::npos)
      << result.err;
}

// Every answer's first two copies are lost on the way (both tries of the
// first ask time out): the questions are asked again and every line goes
// where a clean server sends it, with nothing reported.
TEST_F(SortDnsFaultsTest, LostAnswersChangeNoLine) {
  std::vector<std::string> lines = FreshLines(60, "l");
  lines.push_back("y@nowhere.faults.test");  // NXDOMAIN: an answer
  WriteFile(ListPath(), Joined(lines));
  const CliResult clean =
      Sort({"--threads", "10", "--delay-ms", "0", ListPath()},
           std::chrono::seconds(60), server_.Address());
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const std::string cleanDir = ResultDirectoryOf(clean.err);
  const std::vector<std::string> cleanRecords = AllRecords(cleanDir);
  std::filesystem::remove_all(cleanDir);

  testing::DelayProxy lossy;
  lossy.SetLoseFirstAnswers(2);
  ASSERT_TRUE(lossy.Start(server_.Port(), std::chrono::milliseconds(20)))
      << lossy.Error();
  const CliResult result =
      Sort({"--threads", "10", "--delay-ms", "0", ListPath()},
           std::chrono::seconds(120), lossy.Address());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TableCounts(result.out), TableCounts(clean.out));
  EXPECT_EQ(TableCounts(result.out).at("Germany"), 60u);
  EXPECT_EQ(AllRecords(ResultDirectoryOf(result.err)), cleanRecords);
  EXPECT_EQ(result.err.find("DNS gave no answer"), std::string::npos)
      << result.err;
  EXPECT_GT(lossy.AnswersLost(), 60);
}

// The records of each output file in `dir`, sorted (workers finish in any
// order), by file name.
std::map<std::string, std::vector<std::string>> FilesOf(
    const std::string& dir) {
  std::map<std::string, std::vector<std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::vector<std::string>& records =
        files[entry.path().filename().string()];
    records = Records(entry.path().string());
    std::sort(records.begin(), records.end());
  }
  return files;
}

// A resolver that answers names that do not exist with an address of its
// own (the relay in front of the server, lying as many ISP and hotel
// resolvers do) is found out before the run's first question: the dead
// domains go where an honest server sends them, the summary and the JSON
// report name the server once, and the explanation says why. An honest
// server is named nowhere.
TEST_F(SortDnsFaultsTest, AServerThatAnswersNamesThatDoNotExistIsFoundOut) {
  WriteFile(ListPath(),
            "a@a1.ok.faults.test\n"  // its exchanger: Germany
            "b@fr-mx.faults.test\n"  // its own address: France
            "c@gone.faults.test\n"
            "d@GONE.faults.test\n"
            "e@dead.faults.test\n");
  const std::string json = Scratch() + "/report.json";
  const std::string why = Scratch() + "/why.csv";
  const std::vector<std::string> options = {
      "--delay-ms", "0", "--json", json, "--explain", why, ListPath()};
  const std::string gone = "gone.faults.test,gone.faults.test,2,,,mx: no such "
                           "domain; domain: ";
  const std::string tail = "; tld: no token matches\r\n";
  const auto rewriters = [&json] {
    JsonValue report;
    EXPECT_TRUE(ParseJson(fixtures::ReadFile(json), &report).ok());
    const JsonValue* found = FindMember(report, "dns_rewrites_nxdomain");
    return found != nullptr ? *found : JsonValue();
  };

  const CliResult honest =
      Sort(options, std::chrono::seconds(60), server_.Address());
  ASSERT_EQ(honest.exitCode, 0) << honest.err;
  EXPECT_EQ(honest.err.find("answers names that do not exist"),
            std::string::npos)
      << honest.err;
  EXPECT_EQ(rewriters().kind, JsonKind::Array);
  EXPECT_TRUE(rewriters().elements.empty());
  EXPECT_NE(fixtures::ReadFile(why).find(gone + "no such domain" + tail),
            std::string::npos);
  const std::string honestDir = ResultDirectoryOf(honest.err);
  const auto honestFiles = FilesOf(honestDir);
  std::filesystem::remove_all(honestDir);

  testing::DelayProxy liar;
  liar.SetRewriteNameErrors("192.0.2.77", "2001:db8::77");
  ASSERT_TRUE(liar.Start(server_.Port(), std::chrono::milliseconds(0)))
      << liar.Error();
  const CliResult lying =
      Sort(options, std::chrono::seconds(60), liar.Address());
  ASSERT_EQ(lying.exitCode, 0) << lying.err;
  EXPECT_EQ(FilesOf(ResultDirectoryOf(lying.err)), honestFiles);
  EXPECT_EQ(TableCounts(lying.out), TableCounts(honest.out));
  EXPECT_EQ(TableCounts(lying.out).at("Others"), 3u);
  const std::string message = "The DNS server " + liar.Address() +
                              " answers names that do not exist (it gave "
                              "192.0.2.77 for a random name): ";
  const size_t said = lying.err.find(message);
  EXPECT_NE(said, std::string::npos) << lying.err;
  EXPECT_EQ(lying.err.find(message, said + 1), std::string::npos);
  const JsonValue found = rewriters();
  ASSERT_EQ(found.elements.size(), 1u);
  EXPECT_EQ(FindMember(found.elements[0], "server")->stringValue,
            liar.Address());
  const JsonValue* addresses = FindMember(found.elements[0], "addresses");
  ASSERT_NE(addresses, nullptr);
  ASSERT_EQ(addresses->elements.size(), 2u);
  EXPECT_EQ(addresses->elements[0].stringValue, "192.0.2.77");
  EXPECT_EQ(addresses->elements[1].stringValue, "2001:db8::77");
  const std::string explained = fixtures::ReadFile(why);
  EXPECT_EQ(explained.rfind("domain,ascii,lines,country,step,detail\r\n", 0),
            0u);
  EXPECT_NE(explained.find(gone +
                           "only addresses the server gives for names that "
                           "do not exist" +
                           tail),
            std::string::npos)
      << explained;
}

// A relay holds every question before the server sees it. Within the
// client's budget (3 s for an ask, made twice) the answers still count;
// beyond it the questions are given up, the run goes on, the lines go to
// "Others", and the run says so. Neither run waits longer than the bounds
// allow.
TEST_F(SortDnsFaultsTest, SlowServer) {
  struct Case {
    std::chrono::milliseconds delay;
    const char* country;
    const char* file;
    const char* reported;  // on stderr, or nothing
  } const cases[] = {
      {std::chrono::milliseconds(1500), "Germany", "de.txt", ""},
      {std::chrono::milliseconds(4000), "Others", "others.txt",
       "DNS gave no answer for 40 domains, even after retries: their 40 "
       "lines were sorted without it and may be under the wrong country or "
       "Others!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay.count());
    testing::DelayProxy proxy;
    ASSERT_TRUE(proxy.Start(server_.Port(), c.delay)) << proxy.Error();
    const std::vector<std::string> lines =
        FreshLines(40, "s" + std::to_string(c.delay.count()) + "-");
    WriteFile(ListPath(), Joined(lines));
    // A line costs at most three given-up questions (MX, A, AAAA) of
    // 6.5 s each; the look-ahead asks for all lines at once.
    const CliResult result =
        Sort({"--threads", "20", "--delay-ms", "0", ListPath()},
             std::chrono::seconds(90), proxy.Address());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(TableCounts(result.out),
              (std::map<std::string, uint64_t>{{c.country, lines.size()}}));
    const std::string dir = ResultDirectoryOf(result.err);
    std::vector<std::string> written = Records(dir + c.file);
    std::sort(written.begin(), written.end());
    std::vector<std::string> sortedLines = lines;
    std::sort(sortedLines.begin(), sortedLines.end());
    EXPECT_EQ(written, sortedLines);
    EXPECT_GT(proxy.Relayed(), 0);
    if (*c.reported != '\0') {
      EXPECT_NE(result.err.find(c.reported), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err.find("DNS gave no answer"), std::string::npos)
          << result.err;
    }
    std::filesystem::remove_all(dir);
  }
}

// The DNS client's wait on its sockets fails for good (here the kernel
// refuses poll to the whole velmora-cli process, through a seccomp filter
// it inherits): the client cannot ask any more. The lines still go by
// their TLD, but they count as lines DNS never answered, the run says so,
// and it says why.
TEST_F(SortDnsFaultsTest, ADnsClientThatStopsAskingIsReported) {
  WriteFile(ListPath(), "a@x.de\nb@y.fr\nc@a1.ok.faults.test\n");
  const std::vector<long> polls = {
#ifdef SYS_poll
      SYS_poll,
#endif
      SYS_ppoll};
  std::unique_ptr<CliProcess> process;
  bool filtered = false;
  std::thread starter([&] {
    filtered = testing::FailSystemCallsWith(polls, ENOMEM);
    if (filtered) {
      process = std::make_unique<CliProcess>(
          SortArgs({"--threads", "2", "--delay-ms", "0", ListPath()},
                   server_.Address()),
          Scratch());
    }
  });
  starter.join();
  ASSERT_TRUE(filtered) << "seccomp is not available here";
  const CliResult result = process->WaitAtMost(std::chrono::seconds(60));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TableCounts(result.out),
            (std::map<std::string, uint64_t>{
                {"Germany", 1}, {"France", 1}, {"Others", 1}}));
  EXPECT_NE(result.err.find("DNS gave no answer for 3 domains"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("The DNS client stopped: "), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace velmora
