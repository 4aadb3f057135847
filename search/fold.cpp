// fold.cpp - the folded form in which patterns and words are compared: x-notation and case folding.
#include "search/fold.h"

#include <array>
#include <cstring>

namespace search {

namespace {

// The accented letters as decimal references in the data files, and their x-notation.
struct EntityRow {
  const char* reference;
  char letter;
};

constexpr EntityRow ENTITY_ROWS[] = {
    {"&#264;", 'C'}, {"&#265;", 'c'}, {"&#284;", 'G'}, {"&#285;", 'g'}, {"&#292;", 'H'}, {"&#293;", 'h'},
    {"&#308;", 'J'}, {"&#309;", 'j'}, {"&#348;", 'S'}, {"&#349;", 's'}, {"&#364;", 'U'}, {"&#365;", 'u'},
};
constexpr std::size_t REFERENCE_LENGTH = 6;

// The base letter of the reference that starts at `s`, or 0. Reads no byte past a terminator: the
// comparison stops at the first byte that differs, and a terminator differs from every row.
char entity_letter(const char* s) {
  for (const EntityRow& row : ENTITY_ROWS) {
    std::size_t i = 0;
    while (i < REFERENCE_LENGTH && s[i] == row.reference[i]) ++i;
    if (i == REFERENCE_LENGTH) return row.letter;
  }
  return 0;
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

}  // namespace search
