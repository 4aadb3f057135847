// Tests of the index lookup: words and lines as the readers see them, the bisection to the first line
// not before a prefix wherever its probes fall, and the forward run that collects references.
#include "search/index_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/data_file.h"
#include "support/files.h"
#include "support/search_support.h"

namespace {

using search::INDEX_WORD_SIZE;

// An index with the given bytes, read as the search reads it.
class IndexFile {
 public:
  explicit IndexFile(std::string_view bytes) : bytes_(bytes), reader_(bytes_) {}
  search::IndexReader& get() { return reader_; }
  long position() const { return static_cast<long>(reader_.position()); }

 private:
  std::string bytes_;
  search::IndexReader reader_;
};

// The offset of the first line whose headword is not before `prefix`, found by reading every line;
// the length of the index when there is none.
long first_line_not_before(const std::string& index, const std::string& prefix) {
  std::size_t start = 0;
  while (start < index.size()) {
    const std::size_t end = index.find_first_of(std::string(" \r\n\0", 4), start);
    const std::string headword = index.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::strcmp(headword.c_str(), prefix.c_str()) >= 0) return static_cast<long>(start);
    const std::size_t line_end = index.find('\n', start);
    if (line_end == std::string::npos) break;
    start = line_end + 1;
  }
  return static_cast<long>(index.size());
}

// Looks `pattern` up in `index` as the page writer does and returns the collected references.
std::vector<std::string> collect(const std::string& index, const char* pattern, long* end_position = nullptr) {
  IndexFile file(index);
  const search::Query query = testsupport::make_query("", pattern);
  search::MatchSet found_refs;
  if (search::seek_index(file.get(), query.search_prefix) < 0) return {"(no lookup)"};
  search::collect_references(file.get(), query, found_refs);
  if (end_position) *end_position = file.position();
  return testsupport::elements(found_refs);
}

TEST(IndexTokens, WordsEndAtBlankCrLfOrNulAndReportTheLineEnd) {
  struct Step {
    const char* word;
    bool more;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"references", "abc 1abc120 3abd977\n", {{"abc", true}, {"1abc120", true}, {"3abd977", false}}},
      {"CR LF gives one more empty token", "abc 1x2\r\n", {{"abc", true}, {"1x2", true}, {"", false}}},
      {"two blanks and a blank at the end",
       "a 1x2  3y4 \n",
       {{"a", true}, {"1x2", true}, {"", true}, {"3y4", true}, {"", false}}},
      {"a tab is a word byte", "a\tb 1c2\n", {{"a\tb", true}, {"1c2", false}}},
      {"a NUL ends a word", std::string("ab\0cd\n", 6), {{"ab", true}, {"cd", false}}},
      {"end of file ends the line", "a 1b2", {{"a", true}, {"1b2", false}, {"", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFile file(c.bytes);
    for (const Step& step : c.steps) {
      char token[INDEX_WORD_SIZE];
      EXPECT_EQ(search::read_index_token(file.get(), token), step.more) << step.word;
      EXPECT_STREQ(token, step.word);
    }
  }
}

TEST(IndexTokens, HeadwordsAreCutAndReferencesMarkedWhenLongerThan79Bytes) {
  const std::string long_word(100, 'k');
  IndexFile file(long_word + " 1" + std::string(90, 'r') + "5 1a2\nnext 1n1\n");
  char word[INDEX_WORD_SIZE];
  bool overlong = false;
  EXPECT_TRUE(search::read_index_token(file.get(), word, &overlong));
  EXPECT_TRUE(overlong);
  EXPECT_EQ(std::string(word), long_word.substr(0, 79));
  EXPECT_TRUE(search::read_index_token(file.get(), word, &overlong));
  EXPECT_TRUE(overlong);
  EXPECT_FALSE(search::read_index_token(file.get(), word, &overlong));
  EXPECT_FALSE(overlong);
  EXPECT_STREQ(word, "1a2");
  // The whole of the long words was consumed: the next line is read from its start.
  EXPECT_TRUE(search::read_headword(file.get(), word));
  EXPECT_STREQ(word, "next");
}

TEST(IndexTokens, ReadHeadwordPassesOverTheRestOfTheLine) {
  IndexFile file("abc 1a1 2b2\r\nabd\nabe\r\n");
  char word[INDEX_WORD_SIZE];
  const char* want[] = {"abc", "abd", "abe"};
  for (const char* w : want) {
    ASSERT_TRUE(search::read_headword(file.get(), word));
    EXPECT_STREQ(word, w);
  }
  EXPECT_FALSE(search::read_headword(file.get(), word));  // no line left
}

TEST(SeekIndex, EmptyFileGivesMinusOne) {
  IndexFile file("");
  EXPECT_EQ(search::seek_index(file.get(), "kato"), -1);
  EXPECT_EQ(search::seek_index(file.get(), ""), -1);
}

TEST(SeekIndex, FindsTheFirstLineNotBeforeThePrefix) {
  const std::string index =
      "abc 1abc1\n"
      "kat 1k1\n"
      "kato 1k2\n"
      "kato 1k3\n"
      "kato 1k4\n"
      "katun 1k5\n"
      "\xE0\xE1 1r1\n";  // Cyrillic sorts after every ASCII letter
  struct Case {
    const char* prefix;
    const char* want_line;
  };
  const Case cases[] = {
      {"", "abc "},          {"a", "abc "},       {"aaa", "abc "},
      {"kato", "kato 1k2"},  // the first of several lines with the same headword
      {"kat", "kat "},       {"katoj", "katun "}, {"z", "\xE0\xE1 "},
      {"\xE0", "\xE0\xE1 "}, {"\xFF", nullptr},  // after every headword: the end of the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    IndexFile file(index);
    const long want = c.want_line ? static_cast<long>(index.find(c.want_line)) : static_cast<long>(index.size());
    EXPECT_EQ(search::seek_index(file.get(), c.prefix), want);
    EXPECT_EQ(file.position(), want);
  }
}

// Every prefix, in indexes whose lines have every length from one byte on, so that probes fall on
// line starts, on line ends and inside the last line: the result is always the first line not before.
TEST(SeekIndex, AgreesWithALinearScanWhereverTheProbesFall) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> headwords;
    const int lines = 1 + round % 9;
    for (int i = 0; i < lines; ++i) {
      std::string word(1 + random() % 4, 'a');
      for (char& ch : word) ch = static_cast<char>('a' + random() % 3);
      headwords.push_back(word);
    }
    std::sort(headwords.begin(), headwords.end());
    std::string index;
    for (const std::string& word : headwords) {
      index += word;
      for (unsigned r = random() % 3; r > 0; --r) index += " 1x" + std::to_string(random() % 100);
      index += (random() % 4 == 0) ? "\r\n" : "\n";
    }
    if (round % 5 == 0) index.pop_back();  // a last line without its LF
    std::vector<std::string> prefixes = {"", "a", "b", "c", "d", "aa", "ccc", "cccc", "cccd"};
    for (const std::string& word : headwords) {
      prefixes.push_back(word);
      prefixes.push_back(word + "a");
      prefixes.push_back(word.substr(0, word.size() - 1) + "b");
    }
    IndexFile file(index);
    for (const std::string& prefix : prefixes) {
      SCOPED_TRACE("prefix '" + prefix + "' in:\n" + index);
      const long want = first_line_not_before(index, prefix);
      ASSERT_EQ(search::seek_index(file.get(), prefix.c_str()), want);
      ASSERT_EQ(file.position(), want);
    }
  }
}

TEST(SeekIndex, AgreesWithALinearScanOnTheSampleIndex) {
  const std::string index = testsupport::read_file(std::string(TAVOS_SOURCE_DIR) + "/data/sample/index.ind");
  ASSERT_FALSE(index.empty());
  IndexFile file(index);
  std::size_t start = 0;
  int probes = 0;
  while (start < index.size() && probes < 1000) {
    const std::string headword = index.substr(start, index.find_first_of(" \r\n", start) - start);
    for (const std::string& prefix : {headword, headword.substr(0, 1), headword + "zz"}) {
      SCOPED_TRACE(prefix);
      ++probes;
      EXPECT_EQ(search::seek_index(file.get(), prefix.c_str()), first_line_not_before(index, prefix));
    }
    start = index.find('\n', start) + 1;
  }
}

TEST(CollectReferences, TakesTheMatchingLinesOfTheRunThatSharesThePrefix) {
  struct Case {
    const char* name;
    std::string index;
    const char* pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"kat*o: katun skipped, the run ends at kba",
       "abc 1a1\nkatido 1k1 2k1\nkato 3k2\nkatun 1k9\nkba 1b1\nkbo 1b2\n",
       "kat*o",
       {"1k1", "2k1", "3k2"}},
      {"a pattern without star takes one headword", "kat 1k0\nkato 1k1\nkatoj 1k2\n", "kato", {"1k1"}},
      {"a trailing star takes the whole run", "kat 1k0\nkato 1k1\nkatoj 1k2\nkb 1k3\n", "kato*", {"1k1", "1k2"}},
      {"a headword on several lines", "kato 1a1\nkato 1a2\nkato 1a1 1a3\nkatoj 1a4\n", "kato", {"1a1", "1a2", "1a3"}},
      {"a headword alone on its line (LF)", "kato\nkato 1a1\n", "kato", {"1a1"}},
      {"a headword alone on its line (CR LF)", "kato\r\nkato 1a1\r\n", "kato", {"1a1"}},
      {"a lone headword that does not match (LF)", "katan\nkatido 1a1\n", "kat*o", {"1a1"}},
      {"a lone headword that does not match (CR LF)", "katan\r\nkatido 1a1\r\n", "kat*o", {"1a1"}},
      {"CR LF lines give the same references", "kato 1a1 2b2\r\nkatoj 3c3\r\n", "kato*", {"1a1", "2b2", "3c3"}},
      {"two blanks and a blank at the end add nothing", "kato 1a1  2b2 \n", "kato", {"1a1", "2b2"}},
      {"a last line without LF", "kat 1k0\nkato 1a1 2b2", "kato", {"1a1", "2b2"}},
      {"a tab is part of the headword", "a\tb 1t1\nab 1t2\n", "a\tb", {"1t1"}},
      {"no headword begins with the prefix", "abc 1a1\nkato 1k1\n", "b*", {}},
      {"prefix after every headword", "abc 1a1\nkato 1k1\n", "zz*", {}},
      {"parentheses are plain bytes here", "kat(o) 1k1\nkato 1k2\n", "kat(o)", {"1k1"}},
      {"a reference longer than 79 bytes is passed over", "kato 1" + std::string(79, 'a') + "1 1a2\n", "kato", {"1a2"}},
      {"a headword longer than 79 bytes is judged by its first 79",
       std::string(85, 'k') + " 1k1\nkz 1k2\n",
       "k*",
       {"1k1", "1k2"}},
      {"the empty pattern reads everything and matches nothing", "abc 1a1\nkato 1k1\n", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect(c.index, c.pattern), c.want);
  }
}

// The scan stops at the first line that does not share the prefix, having read only its headword.
TEST(CollectReferences, StopsAfterTheHeadwordOfTheFirstLineBeyondTheRun) {
  const std::string index = "katido 1k1\nkato 1k2\nkatun 1k9\nkba 1b1\nkbo 1b2\n";
  long end = 0;
  collect(index, "kat*o", &end);
  EXPECT_EQ(end, static_cast<long>(index.find("kba") + std::strlen("kba ")));
}

}  // namespace
