// Tests of search query decoding: option flags, percent escapes, folding, the appended wildcard, and
// patterns that arrive as UTF-8.
#include "search/query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct Decoded {
  std::string letters;
  std::string pattern;
};

// The query is allocated at its exact size, without a terminator, so that a read past it shows up
// under ASan.
Decoded decode(const std::string& query) {
  std::unique_ptr<char[]> text(new char[query.size()]);
  std::memcpy(text.get(), query.data(), query.size());
  const search::Query decoded = search::decode_search_query(std::string_view(text.get(), query.size()));
  // The prefix is the pattern up to its first star.
  const std::string pattern = decoded.search_pattern;
  EXPECT_EQ(std::string(decoded.search_prefix), pattern.substr(0, pattern.find('*')));
  return {decoded.option_letters, pattern};
}

std::string repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

struct Case {
  const char* query;
  const char* letters;
  const char* pattern;
};

void expect_cases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->query);
    const Decoded got = decode(c->query);
    EXPECT_EQ(got.letters, c->letters);
    EXPECT_EQ(got.pattern, c->pattern);
  }
}

TEST(DecodeSearchQuery, OptionFlags) {
  const Case cases[] = {
      {"?s=kato", "", "kato*"},
      {"?s=kato&p=on", "p", "kato"},
      {"?s=Kato&k=on&v=on", "vk", "kato*"},  // fixed order, not the query's
      {"?s=kato&v=on&v=on", "v", "kato*"},   // once; the second copy is cut off
      {"?s=a&k=on&e=on&t=on&v=on&p=on", "pvtek", "a"},
      {"?s=kato&x=1&v=on", "v", "kato*"},  // flags go before the cut at "&"
      {"?p=on&s=kato", "", "p=on*"},       // a flag needs its "&"; "s=" must come first
      {"?s=kato&v=off", "", "kato*"},
      {"?s=a&v=onb", "v", "ab*"},     // the flag text is removed wherever it stands
      {"?s=a&v&p=on=on", "pv", "a"},  // removing one flag can complete another
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(DecodeSearchQuery, PatternText) {
  const Case cases[] = {
      {"?s=kato+blanka", "", "kato blanka*"},
      {"?s=a%2Bb", "", "a+b*"},                                    // an escaped plus stays a plus
      {"?s=%26%23265%3Bapelo", "", "cxapelo*"},                    // reference decoded, then x-notation
      {"?s=%C1%E5%F0%E5%E7%E0", "", "\xE1\xE5\xF0\xE5\xE7\xE0*"},  // windows-1251 Береза
      {"?s=%A8%EB%EA%E0", "", "\xE5\xEB\xEA\xE0*"},                // Ёлка: yo folds to ye
      {"?s=CXAPELO", "", "cxapelo*"},
      {"?s=pri-*", "", "pri*"},
      {"?s=a*-", "", "a**"},  // stars split by a hyphen stay doubled
      {"?s=a***b", "", "a*b*"},
      {"?s=a-b-c", "", "abc*"},
      {"?s=", "", "*"},
      {"?s=&p=on", "p", ""},
      {"?s=ab%00cd", "", "ab*"},  // a decoded NUL ends the pattern
      {"?s=%e5", "", "\xE5*"},
      {"?s=%E5", "", "\xE5*"},
      {"?s=%5e", "", "^*"},
      {"?s=%5E", "", "^*"},
      {"?kato", "", "kato*"},  // no "s="
      {"kato", "", "kato*"},   // not even a "?"
      {"", "", "*"},
      {"?s=(in)", "", "(in)*"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// A "%" without two bytes after it stands for itself; a malformed escape still gives a byte.
TEST(DecodeSearchQuery, ShortAndMalformedEscapes) {
  const Case cases[] = {
      {"?s=%", "", "%*"},           {"?s=ab%4", "", "ab%4*"}, {"?s=ab%", "", "ab%*"},
      {"?s=ab%&v=on", "v", "ab%*"}, {"?s=%zz", "", "s*"},  // 16 * 67 + 67 = 1139, low byte 0x73
      {"?s=%G0", "", "*"},                                 // 16 * 16 + 0 = 256, low byte 0 ends the pattern
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// What address bars send: UTF-8, percent-escaped or raw. It becomes windows-1251 and x-notation when
// every character has such a form; anything else keeps its bytes.
TEST(DecodeSearchQuery, Utf8Patterns) {
  const Case cases[] = {
      {"?s=%C4%89apelo", "", "cxapelo*"},
      {"?s=%C4%88APELO", "", "cxapelo*"},
      {"?s=%C5%AC", "", "ux*"},
      {"?s=%C4%9D%C4%A5%C4%B5%C5%9D", "", "gxhxjxsx*"},
      {"?s=\xC4\x89"
       "apelo",
       "", "cxapelo*"},                                                              // raw bytes
      {"?s=%D0%91%D0%B5%D1%80%D0%B5%D0%B7%D0%B0", "", "\xE1\xE5\xF0\xE5\xE7\xE0*"},  // Береза
      {"?s=%D1%91%D0%B6", "", "\xE5\xE6*"},                                          // ёж
      {"?s=%E2%84%96+%E2%80%94", "", "\xB9 \x97*"},                                  // № —
      {"?s=%C4%89+%D0%B4", "", "cx \xE4*"},
      {"?s=%C3%A9", "", "\xE3\xA9*"},                // é has no windows-1251 form: bytes kept, folded
      {"?s=%C4%89%C3%A9", "", "\xE4\x89\xE3\xA9*"},  // one such character keeps the whole pattern
      {"?s=%C0%AF", "", "\xE0\xAF*"},                // overlong form of "/": not UTF-8
      {"?s=%C4", "", "\xE4*"},                       // cut sequence
      {"?s=%C4%89%C1", "", "\xE4\x89\xE1*"},         // valid start, invalid end
      {"?s=%C2%98", "", "\xE2\x98*"},                // U+0098: windows-1251 leaves 0x98 unassigned
      {"?s=%F0%9F%98%80", "", "\xF0\x9F\x98\x80*"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(DecodeSearchQuery, LongPatternsAreCutToTheBuffer) {
  const std::string a300(300, 'a');
  const std::string a254(254, 'a');
  const std::string a253(253, 'a');
  const std::string a252(252, 'a');
  struct LongCase {
    std::string query;
    std::string pattern;
  };
  const LongCase cases[] = {
      {"?s=" + a300, a254 + "*"},
      {"?s=" + a300 + "&p=on", a254},
      {"?s=" + a254 + "&p=on", a254},
      {"?s=" + a300 + "&k=on", a254 + "*"},
      {"?s=" + std::string(300, '*'), "*"},
      {"?s=" + std::string(100, 'a') + std::string(200, '-'), std::string(100, 'a') + "*"},
      {"?s=" + a253 + "%C4%89", a253 + "*"},  // "cx" would not fit whole: left out
      {"?s=" + a252 + "%C4%89", a252 + "cx*"},
      {"?s=" + std::string(200, 'a') + repeat("%41", 100), a254 + "*"},  // counted after decoding
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 20) + "... length " + std::to_string(c.query.size()));
    const Decoded got = decode(c.query);
    EXPECT_EQ(got.pattern, c.pattern);
  }
}

// Any two bytes after a "%" make an escape, hex digits or not; the pattern then folds as usual.
TEST(PercentEscape, DecodesEitherCaseAndAnyByte) {
  struct HexCase {
    std::string escape;
    std::string pattern;
  };
  const HexCase cases[] = {
      {"%C1", "\xE1"}, {"%c1", "\xE1"}, {"%00", ""}, {"%fF", "\xFF"}, {"%Ff", "\xFF"},    {"%5e", "^"},
      {"%99", "\x99"}, {"%zz", "s"},    {"%G0", ""}, {"%%4", "\xE4"}, {"%\xFF\xFF", "h"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.escape);
    EXPECT_EQ(decode("?s=" + c.escape + "&p=on").pattern, c.pattern);
  }
}

}  // namespace
