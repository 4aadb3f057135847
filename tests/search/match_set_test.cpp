// Tests of the sorted reference sets: order, duplicates, the capacity limit and clearing.
#include "search/match_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> elements(const search::MatchSet& set) {
  std::vector<std::string> out;
  for (int i = 0; i < set.count(); ++i) out.emplace_back(set.at(i));
  return out;
}

// Fills `set` with 2047 distinct keys "k0000" to "k2046".
void fill(search::MatchSet& set) {
  for (int i = 0; i < search::MATCH_SET_CAPACITY; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%04d", i);
    search::insert(set, key);
  }
}

TEST(MatchSet, EmptySet) {
  search::MatchSet set;
  EXPECT_EQ(search::find_position(set, "1abc20"), 0);
  EXPECT_FALSE(search::contains(set, "1abc20"));
  EXPECT_FALSE(search::contains(set, ""));
  search::insert(set, "1abc20");
  EXPECT_EQ(elements(set), std::vector<std::string>{"1abc20"});
}

// Keys inserted in the given order end up in byte order, bytes taken as unsigned, without repeats.
TEST(MatchSet, KeepsDistinctKeysInUnsignedByteOrder) {
  struct Case {
    std::vector<std::string> inserted;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"1abc3", "1abc20", "1abc100"}, {"1abc100", "1abc20", "1abc3"}},  // offsets compare as text
      {{"2abc20", "1abc20", "2abc20", "1abc20"}, {"1abc20", "2abc20"}},
      {{"b", "a", "c", "a"}, {"a", "b", "c"}},
      {{"\xE0", "z", "Z", "a"}, {"Z", "a", "z", "\xE0"}},  // Cyrillic after ASCII
      {{"\xFF", "\x80", "\x7F"}, {"\x7F", "\x80", "\xFF"}},
      {{"ab", "a", "abc", ""}, {"", "a", "ab", "abc"}},  // a prefix sorts first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inserted.front());
    search::MatchSet set;
    for (const std::string& key : c.inserted) search::insert(set, key.c_str());
    EXPECT_EQ(elements(set), c.want);
    for (int i = 0; i < set.count(); ++i) {
      EXPECT_EQ(search::find_position(set, set.at(i)), i);
      EXPECT_TRUE(search::contains(set, set.at(i)));
    }
  }
}

TEST(MatchSet, FindPositionGivesTheInsertionPointOfAnAbsentKey) {
  search::MatchSet set;
  for (const char* key : {"b", "d", "f"}) search::insert(set, key);
  struct Case {
    const char* key;
    int want;
    bool present;
  };
  const Case cases[] = {
      {"a", 0, false}, {"b", 0, true}, {"c", 1, false}, {"d", 1, true},
      {"e", 2, false}, {"f", 2, true}, {"g", 3, false}, {"ba", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(search::find_position(set, c.key), c.want);
    EXPECT_EQ(search::contains(set, c.key), c.present);
  }
}

TEST(MatchSet, InsertCopiesTheKey) {
  search::MatchSet set;
  char key[] = "1abc20";
  search::insert(set, key);
  key[0] = '9';
  EXPECT_STREQ(set.at(0), "1abc20");
  const char* stored = set.at(0);
  search::insert(set, "1abc20");  // already present: the stored copy stays
  EXPECT_EQ(set.count(), 1);
  EXPECT_EQ(set.at(0), stored);
}

TEST(MatchSet, FullSetDropsFurtherKeys) {
  search::MatchSet set;
  fill(set);
  ASSERT_EQ(set.count(), search::MATCH_SET_CAPACITY);
  const std::vector<std::string> before = elements(set);

  for (const char* key : {"a", "k1000x", "z"}) {  // would go first, in the middle, last
    SCOPED_TRACE(key);
    search::insert(set, key);
    EXPECT_EQ(set.count(), search::MATCH_SET_CAPACITY);
    EXPECT_FALSE(search::contains(set, key));
  }
  search::insert(set, "k0000");
  EXPECT_EQ(elements(set), before);
}

TEST(MatchSet, NewFirstKeyMovesEveryElementUp) {
  search::MatchSet set;
  for (const char* key : {"m", "n", "o"}) search::insert(set, key);
  search::insert(set, "a");
  search::insert(set, "z");
  EXPECT_EQ(elements(set), (std::vector<std::string>{"a", "m", "n", "o", "z"}));
}

TEST(MatchSet, ClearEmptiesTheSetForTheNextSearch) {
  search::MatchSet set;
  search::clear(set);
  EXPECT_EQ(set.count(), 0);

  fill(set);
  search::clear(set);
  EXPECT_EQ(set.count(), 0);
  EXPECT_FALSE(search::contains(set, "k0000"));
  EXPECT_EQ(search::find_position(set, "k0000"), 0);

  // A full set again after clearing: nothing of the first filling is left over.
  fill(set);
  EXPECT_EQ(set.count(), search::MATCH_SET_CAPACITY);
  search::insert(set, "a");
  EXPECT_FALSE(search::contains(set, "a"));
}

}  // namespace
