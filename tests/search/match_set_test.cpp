// Tests of the sorted reference sets: order, duplicates, the capacity limit and clearing.
#include "search/match_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/search_support.h"

namespace {

using testsupport::elements;

// Fills `set` with 2047 distinct keys "k0000" to "k2046".
void fill(search::MatchSet& set) {
  for (int i = 0; i < search::MATCH_SET_CAPACITY; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%04d", i);
    set.insert(key);
  }
}

TEST(MatchSet, EmptySet) {
  search::MatchSet set;
  EXPECT_EQ(set.find_position("1abc20"), 0);
  EXPECT_FALSE(set.contains("1abc20"));
  EXPECT_FALSE(set.contains(""));
  set.insert("1abc20");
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
    for (const std::string& key : c.inserted) set.insert(key.c_str());
    EXPECT_EQ(elements(set), c.want);
    for (int i = 0; i < set.count(); ++i) {
      EXPECT_EQ(set.find_position(set.at(i)), i);
      EXPECT_TRUE(set.contains(set.at(i)));
    }
  }
}

TEST(MatchSet, FindPositionGivesTheInsertionPointOfAnAbsentKey) {
  search::MatchSet set;
  for (const char* key : {"b", "d", "f"}) set.insert(key);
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
    EXPECT_EQ(set.find_position(c.key), c.want);
    EXPECT_EQ(set.contains(c.key), c.present);
  }
}

TEST(MatchSet, InsertCopiesTheKey) {
  search::MatchSet set;
  char key[] = "1abc20";
  set.insert(key);
  key[0] = '9';
  EXPECT_STREQ(set.at(0), "1abc20");
  const char* stored = set.at(0);
  set.insert("1abc20");  // already present: the stored copy stays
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
    set.insert(key);
    EXPECT_EQ(set.count(), search::MATCH_SET_CAPACITY);
    EXPECT_FALSE(set.contains(key));
  }
  set.insert("k0000");
  EXPECT_EQ(elements(set), before);
}

TEST(MatchSet, NewFirstKeyMovesEveryElementUp) {
  search::MatchSet set;
  for (const char* key : {"m", "n", "o"}) set.insert(key);
  set.insert("a");
  set.insert("z");
  EXPECT_EQ(elements(set), (std::vector<std::string>{"a", "m", "n", "o", "z"}));
}

TEST(MatchSet, ClearEmptiesTheSetForTheNextSearch) {
  search::MatchSet set;
  set.clear();
  EXPECT_EQ(set.count(), 0);

  fill(set);
  set.clear();
  EXPECT_EQ(set.count(), 0);
  EXPECT_FALSE(set.contains("k0000"));
  EXPECT_EQ(set.find_position("k0000"), 0);

  // A full set again after clearing: nothing of the first filling is left over.
  fill(set);
  EXPECT_EQ(set.count(), search::MATCH_SET_CAPACITY);
  set.insert("a");
  EXPECT_FALSE(set.contains("a"));
}

}  // namespace
