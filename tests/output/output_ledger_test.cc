// The ledger of what a run wrote, on real files that "another program" (the
// test) removes, cuts, replaces or appends to between two of the run's
// appends, or after its last one.

#include "output/output_ledger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::WriteFile;

const std::string kOld = "old\r\n";  // a previous run's record
const std::string kRecords = "one\r\ntwo\r\nthree\r\n";

enum class Meddling {
  kNone,
  kRemove,
  kCutToWhereTheRunBegan,
  kCutToNothing,
  kCutInsideTheSecondRecord,
  kCutAfterTheSecondRecord,
  kReplaceByASmallerFile,
  kAppendAForeignLine,
};

void Meddle(const std::string& path, Meddling how) {
  switch (how) {
    case Meddling::kNone:
      break;
    case Meddling::kRemove:
      ASSERT_TRUE(std::filesystem::remove(path));
      break;
    case Meddling::kCutToWhereTheRunBegan:
      std::filesystem::resize_file(path, 5);
      break;
    case Meddling::kCutToNothing:
      std::filesystem::resize_file(path, 0);
      break;
    case Meddling::kCutInsideTheSecondRecord:
      std::filesystem::resize_file(path, 5 + 5 + 2);  // old, one, "tw"
      break;
    case Meddling::kCutAfterTheSecondRecord:
      std::filesystem::resize_file(path, 5 + 5 + 5);
      break;
    case Meddling::kReplaceByASmallerFile: {
      const std::string other = path + ".new";
      WriteFile(other, "x\r\n");
      std::filesystem::rename(other, path);
      break;
    }
    case Meddling::kAppendAForeignLine:
      WriteFile(path, ReadFile(path) + "foreign\r\n");
      break;
  }
}

struct Case {
  const char* what;
  Meddling meddling;
  uint64_t lost;
  // The file after the meddling and the ledger's repair, before any new
  // record.
  std::string left;
};

const Case kCases[] = {
    {"untouched", Meddling::kNone, 0, kOld + kRecords},
    {"removed", Meddling::kRemove, 3, ""},
    {"cut to where the run began", Meddling::kCutToWhereTheRunBegan, 3, kOld},
    {"cut to nothing", Meddling::kCutToNothing, 3, ""},
    // The half of "two" is taken off so the next record is a line of its own.
    {"cut inside a record", Meddling::kCutInsideTheSecondRecord, 2,
     kOld + "one\r\n"},
    {"cut between records", Meddling::kCutAfterTheSecondRecord, 1,
     kOld + "one\r\ntwo\r\n"},
    {"replaced by a smaller file", Meddling::kReplaceByASmallerFile, 3,
     "x\r\n"},
    {"another program appended", Meddling::kAppendAForeignLine, 0,
     kOld + kRecords + "foreign\r\n"},
};

class OutputLedgerTest : public ::testing::Test {
 protected:
  // A file with a previous run's record, and the run's three records
  // appended through the ledger.
  std::string Prepare(OutputLedger* ledger) {
    const std::string path = dir_.dir() + "Germany.txt";
    WriteFile(path, kOld);
    for (const char* record : {"one", "two", "three"}) {
      uint64_t lost = 99;
      EXPECT_TRUE(ledger->Append(path, record, "\r\n", &lost).ok());
      EXPECT_EQ(lost, 0u);
    }
    EXPECT_EQ(ReadFile(path), kOld + kRecords);
    return path;
  }

  testing::TempDir dir_;
};

TEST_F(OutputLedgerTest, TheNextAppendCountsWhatAnotherProgramRemoved) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputLedger ledger;
    const std::string path = Prepare(&ledger);
    Meddle(path, c.meddling);
    uint64_t lost = 99;
    ASSERT_TRUE(ledger.Append(path, "four", "\r\n", &lost).ok());
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(ReadFile(path), c.left + "four\r\n");
    // Counted once: the file now holds what the ledger knows of.
    EXPECT_EQ(ledger.CheckAll(), 0u);
    ASSERT_TRUE(ledger.Append(path, "five", "\r\n", &lost).ok());
    EXPECT_EQ(lost, 0u);
    unlink(path.c_str());
  }
}

TEST_F(OutputLedgerTest, TheEndOfRunCheckCountsWhatAnotherProgramRemoved) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputLedger ledger;
    const std::string path = Prepare(&ledger);
    Meddle(path, c.meddling);
    EXPECT_EQ(ledger.CheckAll(), c.lost);
    EXPECT_EQ(ReadFile(path), c.left);
    EXPECT_EQ(ledger.CheckAll(), 0u);
    // A removed file is not brought back by the check.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.meddling != Meddling::kRemove);
    unlink(path.c_str());
  }
}

TEST_F(OutputLedgerTest, FilesAreKeptApartAndClearForgetsThem) {
  OutputLedger ledger;
  const std::string germany = dir_.dir() + "Germany.txt";
  const std::string france = dir_.dir() + "France.txt";
  uint64_t lost = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ledger.Append(germany, "de", "\r\n", &lost).ok());
    ASSERT_TRUE(ledger.Append(france, "fr", "\r\n", &lost).ok());
  }
  std::filesystem::resize_file(france, 4);  // one record of four left
  EXPECT_EQ(ledger.CheckAll(), 3u);
  unlink(germany.c_str());
  ledger.Clear();
  EXPECT_EQ(ledger.CheckAll(), 0u);
}

TEST_F(OutputLedgerTest, AFileThatCannotBeOpenedIsNotWrittenOrNoted) {
  OutputLedger ledger;
  uint64_t lost = 99;
  Status status =
      ledger.Append(dir_.dir() + "missing/Germany.txt", "de", "\r\n", &lost);
  EXPECT_EQ(status.message(), "cannot open");
  EXPECT_EQ(status.code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(lost, 0u);
#ifndef _WIN32
  // A write the Linux kernel always refuses.
  status = ledger.Append("/dev/full", "de", "\r\n", &lost);
  EXPECT_EQ(status.message(), "cannot write");
  EXPECT_EQ(status.code(), std::errc::no_space_on_device);
#endif
  EXPECT_EQ(ledger.CheckAll(), 0u);
}

}  // namespace
}  // namespace velmora
