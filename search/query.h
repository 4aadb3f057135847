// query.h - a search query string decoded into its options, its folded pattern and the pattern's prefix.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace search {

// The pattern buffer: a decoded pattern of up to PATTERN_SIZE - 2 bytes fits with the appended "*".
inline constexpr std::size_t PATTERN_SIZE = 256;
// At most the five letters p, v, t, e, k and the terminator.
inline constexpr std::size_t OPTION_LETTERS_SIZE = 6;
// The longest query text read; a request head holds no more, and the rest of a longer one is ignored.
inline constexpr std::size_t QUERY_TEXT_MAX = 4095;

struct Query {
  // The options switched on, in the order p, v, t, e, k.
  char option_letters[OPTION_LETTERS_SIZE] = {};
  // The folded pattern with its wildcards.
  char search_pattern[PATTERN_SIZE] = {};
  // search_pattern up to its first "*": every headword the pattern can match begins with it.
  char search_prefix[PATTERN_SIZE] = {};

  bool has_option(char letter) const { return std::strchr(option_letters, letter) != nullptr; }
};

// Decodes `text`, a query string normally starting with "?" (its first QUERY_TEXT_MAX bytes, up to a
// NUL). A pattern that arrives as UTF-8 (from an address bar) is brought into windows-1251 and
// x-notation.
Query decode_search_query(std::string_view text);

}  // namespace search
