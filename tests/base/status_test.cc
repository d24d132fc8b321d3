#include "base/status.h"

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(StatusTest, SuccessAndFailuresSayWhatTheyAre) {
  EXPECT_TRUE(Status().ok());
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status().Describe(), "");

  const Status own = Status::Error("schema must be \"rules/v1\"");
  EXPECT_FALSE(own.ok());
  EXPECT_EQ(own.message(), "schema must be \"rules/v1\"");
  EXPECT_FALSE(own.code());
  EXPECT_EQ(own.Describe(), own.message());

  const std::error_code full(ENOSPC, std::generic_category());
  const Status system = Status::SystemError(full, "cannot write Japan.txt");
  EXPECT_FALSE(system.ok());
  EXPECT_EQ(system.code(), std::errc::no_space_on_device);
  EXPECT_EQ(system.message(), "cannot write Japan.txt");
  EXPECT_EQ(system.Describe(), "cannot write Japan.txt: " + full.message());
}

// A failure without a system reason is still a failure: an empty code must
// not read as success.
TEST(StatusTest, AFailureWithAnEmptyCodeIsNotOk) {
  EXPECT_FALSE(Status::SystemError(std::error_code(), "lost").ok());
  EXPECT_FALSE(Status::Error("").ok());
}

}  // namespace
}  // namespace velmora
