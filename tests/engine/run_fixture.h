// A SortRun over a temporary app directory, a table resolver and a
// recording view, with helpers to write a list, run it and read results.

#ifndef VELMORA_TESTS_ENGINE_RUN_FIXTURE_H_
#define VELMORA_TESTS_ENGINE_RUN_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sort_run.h"
#include "platform/file_system.h"
#include "support/utc_time_zone.h"
#include "test_support.h"

namespace velmora::testing {

constexpr std::time_t kRunTime = 1794441600;  // 2026-11-12 00:00:00 UTC
// How long a run may take before a test calls it hung. Generous: the
// million-line runs take a minute under the thread sanitizer on a busy
// two-core machine, and only a hang should fail here.
constexpr std::chrono::seconds kPatience{600};

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseUtcTimeZone();
  }

  // Builds the resolver from `table` and a SortRun over it.
  void Build(std::map<std::string, std::string> table = DefaultTable()) {
    run_.reset();
    resolver_ = std::make_unique<FakeResolver>(std::move(table));
    run_ =
        std::make_unique<SortRun>(&view_, resolver_.get(), &rules_, app_.dir());
    run_->SetLineDelay(std::chrono::milliseconds(0));
    run_->SetClock([] { return kRunTime; });
  }

  static std::map<std::string, std::string> DefaultTable() {
    return {{"de.example", "Germany"},
            {"upper.example", "GERMANY"},
            {"fr.example", "France"},
            {"it.example", "Italy"},
            {"colon.example", "Bonaire: St/Eustatius"}};
  }

  // Writes the mail list and points the run at it.
  std::string UseList(const std::string& contents,
                      const std::string& name = "list.txt") {
    const std::string path = app_.dir() + name;
    WriteFile(path, contents);
    run_->SetMailListPath(path);
    return path;
  }

  // The result directory for the rules' default "Result" template.
  std::string ResultDir() const {
    return app_.dir() + "Result" + platform::kPathSeparator;
  }

  void Finish() {
    ASSERT_TRUE(run_->WaitUntilFinished(kPatience)) << "run did not end";
  }

  // Starts and waits for a run that ends by itself.
  void RunToEnd(int threads = 1, std::optional<int32_t> modeId = std::nullopt) {
    ASSERT_TRUE(run_->Start(threads, modeId));
    Finish();
  }

  TempDir app_;
  ActiveRules rules_ = MakeRules();
  RecordingView view_;
  std::unique_ptr<FakeResolver> resolver_;
  std::unique_ptr<SortRun> run_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_ENGINE_RUN_FIXTURE_H_
