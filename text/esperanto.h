// esperanto.h - the twelve Esperanto letters with diacritics, the one table every form of them comes from.
#pragma once

#include <cstddef>

namespace text {

// A letter with a diacritic and the base letter that writes it in x-notation ("cx" for ĉ).
struct EsperantoLetter {
  char32_t code_point;
  char base;
};

// Ĉ ĉ Ĝ ĝ Ĥ ĥ Ĵ ĵ Ŝ ŝ Ŭ ŭ. The data files write them as decimal references ("&#265;"), an address
// bar as UTF-8 (C4 89), the search in x-notation.
inline constexpr EsperantoLetter ESPERANTO_LETTERS[] = {
    {0x0108, 'C'}, {0x0109, 'c'}, {0x011C, 'G'}, {0x011D, 'g'}, {0x0124, 'H'}, {0x0125, 'h'},
    {0x0134, 'J'}, {0x0135, 'j'}, {0x015C, 'S'}, {0x015D, 's'}, {0x016C, 'U'}, {0x016D, 'u'},
};

// The base letter of `code_point`, or 0 when it is none of the twelve.
constexpr char esperanto_base(char32_t code_point) {
  for (const EsperantoLetter& letter : ESPERANTO_LETTERS)
    if (letter.code_point == code_point) return letter.base;
  return 0;
}

}  // namespace text
