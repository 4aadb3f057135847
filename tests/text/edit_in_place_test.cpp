// Tests of the in-place string edits that the search builds its text rewriting from.
#include "text/edit_in_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A buffer with a guard pattern behind the string, so that a write past the room shows up.
struct Buffer {
  static constexpr std::size_t SIZE = 64;
  char bytes[SIZE];
  explicit Buffer(const char* s) {
    std::memset(bytes, '#', SIZE);
    std::strcpy(bytes, s);
  }
  bool guard_intact_from(std::size_t from) const {
    for (std::size_t i = from; i < SIZE; ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
};

TEST(StripPrefix, MovesOnlyPastAWholePrefix) {
  struct Case {
    const char* text;
    const char* prefix;
    bool want;
    std::size_t moved;
  };
  const Case cases[] = {
      {"s=kato", "s=", true, 2}, {"x=kato", "s=", false, 0}, {"s", "s=", false, 0},  // shorter than the prefix
      {"", "s=", false, 0},      {"kato", "", true, 0},                              // the empty prefix always matches
      {"", "", true, 0},         {"s=", "s=", true, 2},                              // the whole text is the prefix
      {"?s=a", "?", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.prefix);
    const char* pos = c.text;
    EXPECT_EQ(text::strip_prefix(pos, c.prefix), c.want);
    EXPECT_EQ(pos, c.text + c.moved);
  }
}

TEST(StripPrefix, StopsAtTheTerminatorEvenAgainstANulInThePrefix) {
  const char text[] = "s";
  const char* pos = text;
  EXPECT_FALSE(text::strip_prefix(pos, std::string_view("s\0x", 3)));
  EXPECT_EQ(pos, text);
}

TEST(DeleteFront, RemovesUpToTheWholeString) {
  struct Case {
    const char* s;
    std::size_t n;
    const char* want;
  };
  const Case cases[] = {
      {"abc", 0, "abc"}, {"abc", 1, "bc"}, {"abc", 2, "c"}, {"abc", 3, ""}, {"abc", 7, ""}, {"", 0, ""}, {"", 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " n=" + std::to_string(c.n));
    Buffer b(c.s);
    text::delete_front(b.bytes, c.n);
    EXPECT_STREQ(b.bytes, c.want);
  }
}

TEST(DeleteFront, ReadsNothingPastTheTerminator) {
  // Only the three bytes of the string exist; a long count must not look behind them (ASan build).
  char* s = new char[3]{'a', 'b', '\0'};
  text::delete_front(s, 100);
  EXPECT_STREQ(s, "");
  delete[] s;
}

TEST(InsertFront, PutsTheTextBeforeTheString) {
  struct Case {
    const char* s;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"bc", "a", "abc"},
      {"abc", "", "abc"},
      {"", "xy", "xy"},
      {"def", "abc", "abcdef"},
      {"c", "aaaaaaaaaab", "aaaaaaaaaabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " + " + c.s);
    Buffer b(c.s);
    text::insert_front(b.bytes, c.text);
    EXPECT_STREQ(b.bytes, c.want);
    EXPECT_TRUE(b.guard_intact_from(std::strlen(c.want) + 1));
  }
}

TEST(InsertFront, InsertsInsideAStringAtATailPosition) {
  Buffer b("kato blanka");
  text::insert_front(b.bytes + 5, "<b>");
  EXPECT_STREQ(b.bytes, "kato <b>blanka");
}

TEST(ReplaceFirst, ReplacesTheLeftmostOccurrenceAndReturnsItsPosition) {
  struct Case {
    const char* s;
    const char* find;
    const char* repl;
    const char* want;
    int at;
  };
  const Case cases[] = {
      {"a+b+c", "+", " ", "a b+c", 1},
      {"a b+c", "+", " ", "a b c", 3},
      {"a b c", "+", " ", "a b c", -1},  // absent: none, unchanged
      {"ab-", "-", "", "ab", 2},         // empty replacement: the position of what followed
      {"-ab", "-", "", "ab", 0},
      {"a***b", "**", "*", "a**b", 1},
      {"abc", "b", "X", "aXc", 1},  // the same length
      {"&#264;apelo", "&#264;", "Cx", "Cxapelo", 0},
      {"ab", "b", "xyz", "axyz", 1},  // growing
      {"abab", "ab", "", "ab", 0},
      {"aab", "ab", "X", "aX", 1},  // found after a false start
      {"a", "ab", "X", "a", -1},    // longer than the string
      {"", "a", "X", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " : " + c.find + " -> " + c.repl);
    Buffer b(c.s);
    char* at = text::replace_first(b.bytes, c.find, c.repl);
    EXPECT_STREQ(b.bytes, c.want);
    if (c.at < 0) {
      EXPECT_EQ(at, nullptr);
    } else {
      EXPECT_EQ(at, b.bytes + c.at);
    }
    EXPECT_TRUE(b.guard_intact_from(std::max(std::strlen(c.s), std::strlen(c.want)) + 1));
  }
}

// The loops that callers build: each rescans from the start until nothing is found.
TEST(ReplaceFirst, RepeatedUntilNoneLeft) {
  struct Case {
    const char* s;
    const char* find;
    const char* repl;
    const char* want;
    int calls;
  };
  const Case cases[] = {
      {"a***b**", "**", "*", "a*b*", 3},           {"a+b+c", "+", " ", "a b c", 2}, {"-p-r-i-", "-", "", "pri", 4},
      {"&#365;&#365;", "&#365;", "ux", "uxux", 2}, {"kato", "-", "", "kato", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    Buffer b(c.s);
    int calls = 0;
    while (text::replace_first(b.bytes, c.find, c.repl) && calls < 100) ++calls;
    EXPECT_STREQ(b.bytes, c.want);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(ReplaceFirst, EmptySearchedTextIsFoundAtTheStart) {
  Buffer b("bc");
  EXPECT_EQ(text::replace_first(b.bytes, "", "a"), b.bytes);
  EXPECT_STREQ(b.bytes, "abc");
}

// The bounded insert refuses growth that does not fit and leaves the string as it was.
TEST(BoundedInsertFront, RefusesWhatDoesNotFit) {
  struct Case {
    const char* s;
    std::size_t capacity;
    const char* text;
    bool want_ok;
    const char* want;
  };
  const Case cases[] = {
      {"bc", 4, "a", true, "abc"},  // exactly fits, terminator included
      {"bc", 3, "a", false, "bc"}, {"bc", 3, "", true, "bc"}, {"", 1, "a", false, ""}, {"", 3, "xy", true, "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " + " + c.s + " cap=" + std::to_string(c.capacity));
    Buffer b(c.s);
    EXPECT_EQ(text::insert_front(b.bytes, c.capacity, c.text), c.want_ok);
    EXPECT_STREQ(b.bytes, c.want);
    EXPECT_TRUE(b.guard_intact_from(c.capacity));
  }
}

TEST(BoundedInsertFront, BufferWithoutTerminatorIsLeftAlone) {
  char bytes[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(text::insert_front(bytes, sizeof bytes, "x"));
  EXPECT_EQ(std::string(bytes, 4), "abcd");
}

}  // namespace
