// wildcard.cpp - matches folded patterns with "*" against whole words (the x rule, optional parts).
#include "search/wildcard.h"

#include "article/word.h"

#include <cstring>
#include <memory>
#include <new>

namespace search {

namespace {

// Words shorter than this are matched from buffers on the stack.
constexpr std::size_t SMALL_WORD = 256;

// A heap block for long words that frees itself; empty when the allocation failed.
using LongBuffer = std::unique_ptr<char[]>;

LongBuffer allocate(std::size_t size) { return LongBuffer(new (std::nothrow) char[size]); }

bool starts_with(const char* s, std::size_t length, const char* prefix, std::size_t prefix_length) {
  return length >= prefix_length && std::memcmp(s, prefix, prefix_length) == 0;
}

// Pattern "head*tail" with literal head and tail. The star begins right after the head and must not
// begin at an "x"; a tail is tried only at positions before the word's end, and being literal it can
// only match at the very end, so it needs at least one byte of the word.
bool match_one_star(const char* pattern, std::size_t pattern_length, const char* star, const char* word,
                    std::size_t word_length) {
  const std::size_t head = static_cast<std::size_t>(star - pattern);
  const std::size_t tail = pattern_length - head - 1;
  if (!starts_with(word, word_length, pattern, head)) return false;
  if (word[head] == 'x') return false;
  if (tail == 0) return true;
  return word_length - head >= tail && std::memcmp(word + word_length - tail, star + 1, tail) == 0;
}

// The general case, by dynamic programming over the pattern from its end. Row i holds, for each word
// position j from 0 to n, whether the pattern from i matches the word from j:
//   end of pattern:   only j == n;
//   literal byte c:   word[j] == c and row i+1 holds j+1;
//   "*" (not last):   word[j] != 'x' and row i+1 holds some k with j <= k < n;
//   "*" (last):       word[j] != 'x'.
// This is exactly the backtracking definition with every (i, j) computed once: time m * n, and two
// rows of n + 1 flags. A row without any flag ends the search early.
bool match_rows(const char* pattern, std::size_t m, const char* word, std::size_t n, unsigned char* next,
                unsigned char* cur) {
  for (std::size_t j = 0; j < n; ++j) next[j] = 0;
  next[n] = 1;
  for (std::size_t i = m; i-- > 0;) {
    const char c = pattern[i];
    if (c == '*') {
      std::size_t limit = 0;  // positions below `limit` may begin this star
      if (i + 1 == m) {
        limit = n + 1;
      } else {
        for (std::size_t k = n; k-- > 0;) {
          if (next[k]) {
            limit = k + 1;
            break;
          }
        }
        if (limit == 0) return false;
      }
      for (std::size_t j = 0; j <= n; ++j) cur[j] = (j < limit) & (word[j] != 'x');
    } else {
      unsigned char any = 0;
      for (std::size_t j = 0; j < n; ++j) {
        cur[j] = (word[j] == c) & next[j + 1];
        any |= cur[j];
      }
      cur[n] = 0;
      if (!any) return false;
    }
    unsigned char* swap = next;
    next = cur;
    cur = swap;
  }
  return next[0] != 0;
}

}  // namespace

bool wildcard_match(const char* pattern, const char* word) {
  const char* star = std::strchr(pattern, '*');
  if (!star) return std::strcmp(pattern, word) == 0;

  std::size_t m = std::strlen(pattern);
  std::size_t n = std::strlen(word);
  if (!std::strchr(star + 1, '*')) return match_one_star(pattern, m, star, word, n);

  // A pattern starts with its literal head whatever its stars do.
  const std::size_t head = static_cast<std::size_t>(star - pattern);
  if (!starts_with(word, n, pattern, head)) return false;
  pattern += head;
  m -= head;
  word += head;
  n -= head;

  if (n < SMALL_WORD) {
    unsigned char rows[2][SMALL_WORD];
    return match_rows(pattern, m, word, n, rows[0], rows[1]);
  }
  LongBuffer rows = allocate(2 * (n + 1));
  if (!rows) return false;
  unsigned char* first = reinterpret_cast<unsigned char*>(rows.get());
  return match_rows(pattern, m, word, n, first, first + n + 1);
}

bool match_word(const char* pattern, const char* word) {
  // Without a "(" both variants equal the word.
  if (!std::strchr(word, '(')) return wildcard_match(pattern, word);

  const std::size_t size = std::strlen(word) + 1;
  char small[2][SMALL_WORD];
  LongBuffer large;
  char* with = small[0];
  char* without = small[1];
  if (size > SMALL_WORD) {
    large = allocate(2 * size);
    if (!large) return false;
    with = large.get();
    without = with + size;
  }
  if (article::split_optional(word, with, without)) return wildcard_match(pattern, word);
  return wildcard_match(pattern, with) || wildcard_match(pattern, without);
}

}  // namespace search
