// fold.cpp - the folded form in which patterns and words are compared: x-notation and case folding.
#include "article/fold.h"

#include <array>
#include <cstring>

#include "text/esperanto.h"

namespace article {

namespace {

// The accented letters stand in the data files as decimal references of exactly this length, such as
// "&#265;" for U+0109: three digits, since every one of them lies between U+0100 and U+03E7.
constexpr std::size_t REFERENCE_LENGTH = 6;
static_assert([] {
  for (const text::EsperantoLetter& letter : text::ESPERANTO_LETTERS)
    if (letter.code_point < 100 || letter.code_point > 999) return false;
  return true;
}());

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The base letter of the reference that starts at `s`, or 0. Reads no byte past a terminator: every
// byte is tested before the next is read, and a terminator fails every test.
char entity_letter(const char* s) {
  if (s[0] != '&' || s[1] != '#' || !is_digit(s[2]) || !is_digit(s[3]) || !is_digit(s[4]) || s[5] != ';') return 0;
  return text::esperanto_base(static_cast<char32_t>((s[2] - '0') * 100 + (s[3] - '0') * 10 + (s[4] - '0')));
}

// The two rows of the fold table in windows-1251: Latin A-Z, Cyrillic А-Е, Ё, Ж-Я.
constexpr char FOLD_UPPER[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xA8\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5"
    "\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF";
constexpr char FOLD_LOWER[] =
    "abcdefghijklmnopqrstuvwxyz"
    "\xE0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5"
    "\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";
static_assert(sizeof FOLD_UPPER == 60 && sizeof FOLD_LOWER == 60, "two rows of 59 bytes");

constexpr unsigned char YO_SMALL = 0xB8;
constexpr unsigned char YE_SMALL = 0xE5;

// Every byte's folded value: the table step, then yo to ye.
constexpr std::array<unsigned char, 256> build_fold_map() {
  std::array<unsigned char, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  for (std::size_t i = 0; i + 1 < sizeof FOLD_UPPER; ++i)
    map[static_cast<unsigned char>(FOLD_UPPER[i])] = static_cast<unsigned char>(FOLD_LOWER[i]);
  for (unsigned char& folded : map)
    if (folded == YO_SMALL) folded = YE_SMALL;
  return map;
}

constexpr std::array<unsigned char, 256> FOLD_MAP = build_fold_map();

}  // namespace

// One pass from left to right gives what replacing each reference in turn until none is left gives:
// two references cannot overlap (the inner bytes are "#" and digits), and a replacement holds only
// letters, so no reference can appear where one was replaced.
void entities_to_x(char* s) {
  char* read = std::strchr(s, '&');
  if (!read) return;
  char* write = read;
  while (*read != '\0') {
    const char letter = *read == '&' ? entity_letter(read) : 0;
    if (letter) {
      *write++ = letter;
      *write++ = 'x';
      read += REFERENCE_LENGTH;
    } else {
      *write++ = *read++;
    }
  }
  *write = '\0';
}

void fold_case(char* s) {
  for (; *s != '\0'; ++s) *s = static_cast<char>(FOLD_MAP[static_cast<unsigned char>(*s)]);
}

}  // namespace article
