// query_decode.h - turns a search query string into the option letters and the folded search pattern.
#pragma once

#include <cstddef>

namespace search {

// The pattern buffer: a decoded pattern of up to PATTERN_SIZE - 2 bytes fits with the appended "*".
inline constexpr std::size_t PATTERN_SIZE = 256;
// At most the five letters p, v, t, e, k and the terminator.
inline constexpr std::size_t OPTION_LETTERS_SIZE = 6;

// Decodes `query` (NUL-terminated, normally starting with "?"; edited in place and of no use
// afterwards) into `option_letters` and `pattern_out`.
// A pattern that arrives as UTF-8 (from an address bar) is brought into windows-1251 and x-notation.
void decode_search_query(char* query, char (&option_letters)[OPTION_LETTERS_SIZE], char (&pattern_out)[PATTERN_SIZE]);

// The byte that a "%" escape with the two bytes `high` and `low` stands for (low 8 bits count).
int hex_pair_value(unsigned char high, unsigned char low);

}  // namespace search
