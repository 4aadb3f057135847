// Tests of the folded form: numeric references to x-notation, and case folding of windows-1251.
#include "article/fold.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "text/edit_in_place.h"

namespace {

TEST(EntitiesToX, ReplacesTheTwelveReferences) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"&#264;apelo", "Cxapelo"},
      {"&#265;&#285;&#293;&#309;&#349;&#365;", "cxgxhxjxsxux"},
      {"&#264;&#284;&#292;&#308;&#348;&#364;", "CxGxHxJxSxUx"},
      {"&#365;&#365;", "uxux"},
      {"la &#349;ipo", "la sxipo"},
      {"&#x108;apelo", "&#x108;apelo"},  // hexadecimal form stays
      {"&Ccirc;apelo", "&Ccirc;apelo"},  // named form stays
      {"&#0264;apelo", "&#0264;apelo"},  // leading zero stays
      {"&#266;", "&#266;"},              // not one of the twelve
      {"&#264", "&#264"},                // unfinished at the end
      {"&#2&#264;64;", "&#2Cx64;"},      // a split reference is not completed
      {"&&#265;", "&cx"},
      {"", ""},
      {"kato", "kato"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char s[64];
    std::strcpy(s, c.in);
    article::entities_to_x(s);
    EXPECT_STREQ(s, c.want);
  }
}

// Replacing each reference in turn until none is left, as the edits are chained elsewhere.
void reference_entities_to_x(char* s) {
  static const char* const rows[][2] = {
      {"&#264;", "Cx"}, {"&#265;", "cx"}, {"&#284;", "Gx"}, {"&#285;", "gx"}, {"&#292;", "Hx"}, {"&#293;", "hx"},
      {"&#308;", "Jx"}, {"&#309;", "jx"}, {"&#348;", "Sx"}, {"&#349;", "sx"}, {"&#364;", "Ux"}, {"&#365;", "ux"},
  };
  for (const auto& row : rows)
    while (text::replace_first(s, row[0], row[1])) {
    }
}

TEST(EntitiesToX, AgreesWithReplacingEachReferenceUntilNoneIsLeft) {
  std::mt19937 rng(12);
  const char* pieces[] = {"&#264;", "&#365;", "&#29", "&#", "&", "#", "2", "6", "4", ";", "5", "3", "a"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < count; ++i) text += pieces[std::uniform_int_distribution<int>(0, 12)(rng)];
    char got[128];
    char want[128];
    std::strcpy(got, text.c_str());
    std::strcpy(want, text.c_str());
    article::entities_to_x(got);
    reference_entities_to_x(want);
    ASSERT_STREQ(got, want) << text;
  }
}

TEST(FoldCase, LowercasesLatinAndCyrillicAndFoldsYo) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"KATO", "kato"},
      {"CXAPELO", "cxapelo"},
      {"Cxapelo", "cxapelo"},
      {"\xA8\xCB\xCA\xC0", "\xE5\xEB\xEA\xE0"},                  // ЁЛКА -> елка
      {"\xB8\xE6", "\xE5\xE6"},                                  // ёж -> еж
      {"\xC1\xE5\xF0\xE5\xE7\xE0", "\xE1\xE5\xF0\xE5\xE7\xE0"},  // Береза -> береза
      {"\xAF\xA1\xB2\xA5", "\xAF\xA1\xB2\xA5"},                  // Ї Ў І Ґ are not in the table
      {"a*(b) 1-2", "a*(b) 1-2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char s[64];
    std::strcpy(s, c.in);
    article::fold_case(s);
    EXPECT_STREQ(s, c.want);
  }
}

TEST(FoldCase, ChangesExactlyTheTableBytesAndYo) {
  struct Case {
    unsigned char in;
    unsigned char want;
  };
  const Case cases[] = {
      {'A', 'a'},   {'Z', 'z'},   {'@', '@'},   {'[', '['},   {'a', 'a'},   {0xC0, 0xE0}, {0xC5, 0xE5}, {0xC6, 0xE6},
      {0xDF, 0xFF}, {0xA8, 0xE5}, {0xB8, 0xE5}, {0xE5, 0xE5}, {0xFF, 0xFF}, {0x80, 0x80}, {0xBF, 0xBF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.in));
    char s[2] = {static_cast<char>(c.in), '\0'};
    article::fold_case(s);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), c.want);
  }

  // 26 Latin capitals, 32 Cyrillic capitals, Ё and ё change; every other byte stays, and folding
  // twice gives what folding once gives.
  int changed = 0;
  for (int b = 1; b < 256; ++b) {
    char s[2] = {static_cast<char>(b), '\0'};
    article::fold_case(s);
    if (static_cast<unsigned char>(s[0]) != b) ++changed;
    char again[2] = {s[0], '\0'};
    article::fold_case(again);
    EXPECT_EQ(again[0], s[0]) << b;
  }
  EXPECT_EQ(changed, 26 + 32 + 2);
}

}  // namespace
