// Tests of pattern matching against whole words: the x rule, doubled stars, optional parts, and the
// agreement of the fast matcher with the plain backtracking definition.
#include "search/wildcard.h"

#include "article/word.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// The matching rule written as plainly as it is defined: each "*" tries every later word position in
// turn (never the empty end), and never begins at an "x". Exponential; used only on small cases.
bool reference_match(const char* pattern, const char* word) {
  if (*pattern == '*') {
    if (*word == 'x') return false;
    if (pattern[1] == '\0') return true;
    for (const char* at = word; *at != '\0'; ++at)
      if (reference_match(pattern + 1, at)) return true;
    return false;
  }
  if (*pattern == '\0') return *word == '\0';
  if (*pattern != *word) return false;
  ++pattern;
  ++word;
  if (*pattern == '\0') return *word == '\0';
  return reference_match(pattern, word);
}

void reference_split(const std::string& word, std::string& with, std::string& without) {
  with.clear();
  without.clear();
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '(' && (i + 1 >= word.size() || word[i + 1] != '*')) {
      std::size_t close = word.find(')', i + 1);
      if (close == std::string::npos) close = word.size();
      with += word.substr(i + 1, close - i - 1);
      i = close;
      continue;
    }
    with += word[i];
    without += word[i];
  }
}

bool reference_match_word(const std::string& pattern, const std::string& word) {
  std::string with, without;
  reference_split(word, with, without);
  if (with.size() == without.size()) return reference_match(pattern.c_str(), word.c_str());
  return reference_match(pattern.c_str(), with.c_str()) || reference_match(pattern.c_str(), without.c_str());
}

struct MatchCase {
  const char* pattern;
  const char* word;
  bool want;
};

TEST(WildcardMatch, AnchoredLiteralsAndStars) {
  const MatchCase cases[] = {
      {"kato", "kato", true},
      {"kato", "katoj", false},
      {"kato", "kat", false},
      {"kato*", "kato", true},
      {"kato*", "katoj", true},
      {"*o", "kato", true},
      {"a*b", "ab", true},
      {"a*b", "acb", true},
      {"a*b", "abc", false},
      {"k*t*o", "kato", true},
      {"*", "", true},
      {"*", "kato", true},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*a", "", false},
      {"kato blanka*", "kato blanka", true},
      {"(in)", "(in)", true},
      {"abatin*", "abat(in)o", false},  // parentheses are plain bytes here
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.word);
    EXPECT_EQ(search::wildcard_match(c.pattern, c.word), c.want);
  }
}

// In x-notation an "x" belongs to the letter before it: a star may end before an "x" but never begin
// at one.
TEST(WildcardMatch, StarNeverBeginsAtAnX) {
  const MatchCase cases[] = {
      {"c*", "cxapelo", false}, {"cx*", "cxapelo", true}, {"*apelo", "cxapelo", true}, {"*", "xa", false},
      {"*", "ax", true},        {"*x", "ax", true},       {"a*", "ax", false},         {"a*x", "ax", false},
      {"a*x", "abx", true},     {"*x", "x", false},       {"x*", "x", true},           {"a*b", "axb", false},
      {"sx*o", "sxipo", true},  {"c*o", "cxo", false},    {"*a*o", "xao", false},      {"a*b*", "axxbx", false},
      {"a*b*", "abx", false},   {"a*b*c", "abxbc", true}, {"*a*b", "axab", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.word);
    EXPECT_EQ(search::wildcard_match(c.pattern, c.word), c.want);
  }
}

// What follows a star is never tried against the empty end of the word, which gives doubled stars
// their meaning.
TEST(WildcardMatch, RestIsNeverTriedAgainstTheEmptyEnd) {
  const MatchCase cases[] = {
      {"a**", "a", false},    {"a**", "ab", true},    {"a**b", "ab", true}, {"**", "", false},    {"**", "a", true},
      {"a*b**", "ab", false}, {"a*b**", "abc", true}, {"a***", "a", false}, {"a***", "ab", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.word);
    EXPECT_EQ(search::wildcard_match(c.pattern, c.word), c.want);
  }
}

TEST(SplitOptional, BuildsTheVariantWithAndTheVariantWithout) {
  struct Case {
    const char* word;
    const char* with;
    const char* without;
    bool same_length;
  };
  const Case cases[] = {
      {"abat(in)o", "abatino", "abato", false},
      {"a(b)c(d)e", "abcde", "ace", false},
      {"ab()c", "abc", "abc", true},
      {"a(b(c)d)e", "ab(cd)e", "ad)e", false},
      {"ab(cd", "abcd", "ab", false},
      {"a(*b)", "a(*b)", "a(*b)", true},
      {"kato", "kato", "kato", true},
      {"a)b", "a)b", "a)b", true},
      {"ab(", "ab", "ab", true},
      {"(x)", "x", "", false},
      {"", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    char with[64];
    char without[64];
    EXPECT_EQ(article::split_optional(c.word, with, without), c.same_length);
    EXPECT_STREQ(with, c.with);
    EXPECT_STREQ(without, c.without);
  }
}

TEST(MatchWord, TriesBothVariantsOrTheWordItself) {
  const MatchCase cases[] =
      {
          {"abato*", "abat(in)o", true},   // through the variant without
          {"abatin*", "abat(in)o", true},  // through the variant with
          {"abce", "a(b)c(d)e", false},    // no mixed variant
          {"abcde", "a(b)c(d)e", true},   {"ace", "a(b)c(d)e", true},
          {"abc", "ab()c", false},  // equal lengths: the word itself, parentheses and all
          {"ab()c", "ab()c", true},       {"a(*b)", "a(*b)", true},
          {"kato*", "katoj", true},       {"ad)e", "a(b(c)d)e", true},
      };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.word);
    EXPECT_EQ(search::match_word(c.pattern, c.word), c.want);
  }
}

std::string random_text(std::mt19937& rng, const char* alphabet, std::size_t max_length) {
  const std::size_t alphabet_size = std::strlen(alphabet);
  std::string s(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
  for (char& ch : s) ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet_size - 1)(rng)];
  return s;
}

TEST(WildcardMatch, AgreesWithTheBacktrackingDefinition) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200000; ++round) {
    const std::string pattern = random_text(rng, "abx*", 8);
    const std::string word = random_text(rng, "abx", 9);
    const bool want = reference_match(pattern.c_str(), word.c_str());
    ASSERT_EQ(search::wildcard_match(pattern.c_str(), word.c_str()), want) << pattern << " ~ " << word;
  }
}

TEST(MatchWord, AgreesWithTheDefinitionOnWordsWithParentheses) {
  std::mt19937 rng(7);
  for (int round = 0; round < 100000; ++round) {
    const std::string pattern = random_text(rng, "ax*()", 7);
    const std::string word = random_text(rng, "ax*()", 10);
    const bool want = reference_match_word(pattern, word);
    ASSERT_EQ(search::match_word(pattern.c_str(), word.c_str()), want) << pattern << " ~ " << word;
  }
}

// Words of 256 bytes and more go through larger buffers; the results stay those of the definition.
TEST(MatchWord, LongWordsAgreeWithTheDefinition) {
  std::mt19937 rng(99);
  int matched = 0;
  for (int round = 0; round < 120; ++round) {
    const std::string head = random_text(rng, "ab", 2);
    std::string pattern = head;
    for (int stars = 0; stars < 3; ++stars) pattern += "*" + random_text(rng, "abx", 2);
    // Lengths from about 200 to 400 bytes, across the size of the buffers on the stack.
    std::string word =
        head + random_text(rng, "abx", 40) + std::string(200 + round, 'a') + random_text(rng, "abx()", 40);
    if (round % 3 == 0) word.insert(100, "(ab)");
    const bool want = reference_match_word(pattern, word);
    matched += want;
    ASSERT_EQ(search::match_word(pattern.c_str(), word.c_str()), want) << pattern << " ~ " << word;
    ASSERT_EQ(search::wildcard_match(pattern.c_str(), word.c_str()), reference_match(pattern.c_str(), word.c_str()))
        << pattern << " ~ " << word;
  }
  EXPECT_GT(matched, 20);  // the cases reach both answers
}

// Patterns that make plain backtracking explode still get their answer (the test would not finish
// otherwise).
TEST(WildcardMatch, ManyStarsAgainstLongWords) {
  std::string stars;
  for (int i = 0; i < 12; ++i) stars += "*a";
  const std::string word(255, 'a');
  EXPECT_FALSE(search::wildcard_match((stars + "*b").c_str(), word.c_str()));
  EXPECT_TRUE(search::wildcard_match((stars + "*").c_str(), word.c_str()));
  EXPECT_TRUE(search::wildcard_match(stars.c_str(), word.c_str()));
  EXPECT_TRUE(search::match_word((stars + "*").c_str(), (word + "(b)" + word).c_str()));

  std::string alternating;
  for (int i = 0; i < 127; ++i) alternating += "*a";
  EXPECT_EQ(alternating.size(), 254u);
  EXPECT_TRUE(search::wildcard_match(alternating.c_str(), word.c_str()));
  EXPECT_FALSE(search::wildcard_match(alternating.c_str(), std::string(126, 'a').c_str()));
  EXPECT_FALSE(search::wildcard_match(alternating.c_str(), (word.substr(1) + "x").c_str()));
}

}  // namespace
