// Tests of the windows-1251 code page: UTF-8 brought into it, and the bytes that are not its text.
#include "text/windows1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using text::TextFault;

TEST(Windows1251, CodePointsAndBytesMapBothWays) {
  struct Case {
    char32_t code_point;
    int byte;
  };
  const Case cases[] = {
      {U'a', 'a'},  {U'\n', '\n'}, {U'А', 0xC0},      {U'я', 0xFF}, {U'Ё', 0xA8},
      {U'ё', 0xB8}, {U'«', 0xAB},  {U'»', 0xBB},      {U'–', 0x96}, {U'—', 0x97},
      {U'€', 0x88}, {U'№', 0xB9},  {U'\u00A0', 0xA0}, {U'Ђ', 0x80}, {U'ї', 0xBF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    EXPECT_EQ(text::windows1251_byte(c.code_point), c.byte);
    EXPECT_EQ(text::windows1251_code_point(static_cast<unsigned char>(c.byte)), static_cast<int>(c.code_point));
  }
  for (char32_t missing : {U'ĉ', U'ŭ', U'é', U'\u0098', U'ɡ', U'\U0001F600'})
    EXPECT_EQ(text::windows1251_byte(missing), -1);
  EXPECT_EQ(text::windows1251_code_point(0x98), -1);
}

TEST(Utf8ToWindows1251, KeepsWhatTheCodePageHasAndWritesReferencesForTheRest) {
  struct Case {
    const char* utf8;
    const char* want;
  };
  const Case cases[] = {
      {"kato", "kato"},
      {"\xC4\x89"
       "apelo",
       "&#265;apelo"},  // ĉapelo
      {"a\xC5\xAD"
       "to \xC5\xAC",
       "a&#365;to &#364;"},  // aŭto Ŭ
      {"\xC4\x88\xC4\x9C\xC4\xA4\xC4\xB4\xC5\x9C", "&#264;&#284;&#292;&#308;&#348;"},
      {"\xD0\xBA\xD0\xBE\xD1\x82", "\xEA\xEE\xF2"},  // кот
      {"\xD1\x91\xD0\x81", "\xB8\xA8"},              // ёЁ
      {"\xC2\xAB"
       "x"
       "\xC2\xBB",
       "\xABx\xBB"},                      // «x»
      {"caf\xC3\xA9", "caf&#233;"},       // é
      {"\xF0\x9F\x98\x80", "&#128512;"},  // a four-byte character
      {"\xEF\xBB\xBFkato", "kato"},       // the byte order mark goes
      {"a\r\nb", "a\r\nb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    EXPECT_EQ(text::utf8_to_windows1251(c.utf8, out), std::string_view::npos);
    EXPECT_EQ(out, c.want);
  }
}

TEST(Utf8ToWindows1251, WritesListedCharactersAsReferencesThoughTheCodePageHasThem) {
  const char32_t listed[] = {U'–', U'·'};
  std::string out;
  EXPECT_EQ(text::utf8_to_windows1251("a\xE2\x80\x93"
                                      "b\xC2\xB7"
                                      "c\xE2\x80\x94",
                                      out, listed),
            std::string_view::npos);
  EXPECT_EQ(out, "a&#8211;b&#183;c\x97");
}

TEST(Utf8ToWindows1251, GivesTheOffsetOfTheFirstByteThatIsNotUtf8) {
  struct Case {
    std::string utf8;
    std::size_t offset;
  };
  const Case cases[] = {
      {"ab\x80", 2},                // a continuation byte without a lead
      {"kot\xEA", 3},               // windows-1251 "к"
      {"\xD0", 0},                  // cut short at the end
      {"x\xD0y", 1},                // a lead without its continuation
      {"\xC0\xAF", 0},              // overlong "/"
      {"\xE0\x80\xAF", 0},          // overlong, three bytes
      {"ok\xED\xA0\x80", 2},        // a surrogate
      {"\xF4\x90\x80\x80", 0},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0},  // five bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    EXPECT_EQ(text::utf8_to_windows1251(c.utf8, out), c.offset);
  }
}

TEST(FindTextFault, FindsUndefinedBytesControlsAndUtf8) {
  struct Case {
    std::string bytes;
    TextFault fault;
    std::size_t offset;
    std::size_t length;
  };
  const Case cases[] = {
      {"kato \xEA\xEE\xF8\xEA\xE0\tb\r\n", TextFault::none, 0, 0},
      {"\xAB\xF1\xEB\xEE\xE2\xEE\x85\xBB", TextFault::none, 0, 0},  // «слово…»: one letter and two signs is no UTF-8
      {"\xD1\xD1\xD1\xD0\xBB", TextFault::none, 0, 0},              // СССР»: one pair alone is no UTF-8 either
      {"ab\x98", TextFault::undefined_byte, 2, 1},
      {std::string("a\0b", 3), TextFault::control_byte, 1, 1},
      {"a\x1b[", TextFault::control_byte, 1, 1},
      {"a\x7f", TextFault::control_byte, 1, 1},
      {"x \xD0\xBA\xD0\xBE\xD1\x82", TextFault::utf8, 2, 4},  // кот in UTF-8
      {"\xC4\x89"
       "apelo",
       TextFault::utf8, 0, 2},  // ĉapelo in UTF-8
      {"a\xC5\xAD"
       "to",
       TextFault::utf8, 1, 2},                        // aŭto in UTF-8
      {"a \xE2\x80\x94 b", TextFault::utf8, 2, 3},    // an em dash in UTF-8
      {"\xEF\xBB\xBF<html>", TextFault::utf8, 0, 3},  // a byte order mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const text::TextFaultAt got = text::find_text_fault(c.bytes);
    EXPECT_EQ(got.fault, c.fault);
    if (c.fault == TextFault::none) continue;
    EXPECT_EQ(got.offset, c.offset);
    EXPECT_EQ(got.length, c.length);
  }
  // A search goes on from where it is told.
  EXPECT_EQ(text::find_text_fault("\x98"
                                  "a\x98",
                                  1)
                .offset,
            2u);
  EXPECT_EQ(text::describe_text_fault("ab\x98", text::find_text_fault("ab\x98")),
            "byte 98 is undefined in windows-1251");
}

TEST(Windows1251ToUtf8, ShowsIndexBytesOnATerminal) {
  EXPECT_EQ(text::windows1251_to_utf8("kato \xEA\xEE\xF2 \xB8"), "kato \xD0\xBA\xD0\xBE\xD1\x82 \xD1\x91");
  EXPECT_EQ(text::windows1251_to_utf8("\x98"), "\xEF\xBF\xBD");
}

}  // namespace
