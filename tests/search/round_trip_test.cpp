// Tests that what the index builder files is what the search finds: for every word of an index, a
// search for exactly that word shows the word's article with a word of it marked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/round_trip.h"

namespace {

void expect_round_trip(const std::string& dir, std::size_t min_searches) {
  std::size_t searched = 0;
  const std::vector<std::string> failures = roundtrip::round_trip_failures(dir, 20, searched);
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_GE(searched, min_searches) << "too few index lines in " << dir;
}

TEST(RoundTrip, EveryWordOfTheSampleFindsItsArticleMarked) {
  expect_round_trip(std::string(TAVOS_SOURCE_DIR) + "/data/sample", 200);
}

// Run by the FreeDict test (tests/search/freedict_round_trip.sh), which imports the data and names
// its directory; skipped in the ordinary suite.
TEST(RoundTrip, EveryWordOfTheDirectoryInTavosRoundTripDirFindsItsArticleMarked) {
  const char* dir = std::getenv("TAVOS_ROUND_TRIP_DIR");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "TAVOS_ROUND_TRIP_DIR is not set";
  expect_round_trip(dir, 1000);
}

}  // namespace
