#include "engine/resolved_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace velmora {
namespace {

using Clock = ResolvedNames::Clock;
using std::chrono::seconds;

// A country is found until its end, not at it; a name added again takes
// the later country and end.
TEST(ResolvedNamesTest, ACountryStandsUntilItsEnd) {
  ResolvedNames names;
  const Clock::time_point t0 = Clock::now();
  names.Add("example.de", "Germany", t0 + seconds(10));
  std::string country;
  EXPECT_TRUE(names.Find("example.de", t0 + seconds(9), &country));
  EXPECT_EQ(country, "Germany");
  EXPECT_FALSE(names.Find("example.de", t0 + seconds(10), &country));
  EXPECT_FALSE(names.Find("other.de", t0, &country));

  names.Add("example.de", "Austria", t0 + seconds(20));
  EXPECT_TRUE(names.Find("example.de", t0 + seconds(15), &country));
  EXPECT_EQ(country, "Austria");

  names.Clear();
  EXPECT_FALSE(names.Find("example.de", t0, &country));
}

// Full, it forgets its oldest names first and never holds more than its
// capacity.
TEST(ResolvedNamesTest, ItForgetsTheOldestBeyondItsCapacity) {
  ResolvedNames names(128);
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point later = t0 + seconds(60);
  for (int i = 0; i < 10000; ++i) {
    names.Add("name" + std::to_string(i), "C" + std::to_string(i), later);
  }
  int kept = 0;
  std::string country;
  for (int i = 0; i < 10000; ++i) {
    if (names.Find("name" + std::to_string(i), t0, &country)) {
      ++kept;
      EXPECT_EQ(country, "C" + std::to_string(i));
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, 128);
  EXPECT_TRUE(names.Find("name9999", t0, &country));
  EXPECT_FALSE(names.Find("name0", t0, &country));
}

// A thread's own slots give what the shared names give, never longer than
// the shared names would: a country kept there ends when it ends there.
TEST(ResolvedNamesTest, AThreadsOwnSlotsKeepTheSharedEnd) {
  ResolvedNames shared;
  RecentNames recent(&shared);
  const Clock::time_point t0 = Clock::now();
  std::string country;
  EXPECT_FALSE(recent.Find("example.de", t0, &country));
  shared.Add("example.de", "Germany", t0 + seconds(10));
  ASSERT_TRUE(recent.Find("example.de", t0, &country));
  EXPECT_EQ(country, "Germany");
  shared.Clear();
  // From the thread's slot now.
  EXPECT_TRUE(recent.Find("example.de", t0 + seconds(9), &country));
  EXPECT_FALSE(recent.Find("example.de", t0 + seconds(10), &country));

  recent.Keep("example.fr", "France", t0 + seconds(5));
  EXPECT_TRUE(recent.Find("example.fr", t0 + seconds(4), &country));
  EXPECT_EQ(country, "France");
  EXPECT_FALSE(recent.Find("example.fr", t0 + seconds(5), &country));
}

}  // namespace
}  // namespace velmora
