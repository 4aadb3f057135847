// index_lookup.cpp - finds the index lines of a search by bisecting the sorted index.
#include "search/index_lookup.h"

#include <cstring>

#include "search/match_set.h"
#include "search/wildcard.h"

namespace search {

namespace {

enum class WordEnd {
  separator,      // a blank, CR or NUL: the line may go on
  line_feed,      // the line ended
  end_of_stream,  // the end of the index
};

struct WordRead {
  WordEnd end;
  bool had_bytes;  // at least one byte was read, the ending byte included
  bool overlong;   // the word had more than INDEX_WORD_SIZE - 1 bytes and was cut
};

// Reads one word: every byte up to the first blank, LF, CR or NUL, which is consumed and not stored.
// The whole word is consumed even when only its first INDEX_WORD_SIZE - 1 bytes can be kept, so that
// the line stays in step.
WordRead read_word(IndexReader& index, char (&word)[INDEX_WORD_SIZE]) {
  WordRead result{WordEnd::end_of_stream, false, false};
  std::size_t stored = 0;
  for (;;) {
    const int c = index.next_byte();
    if (c == EOF) break;
    result.had_bytes = true;
    if (c == '\n') {
      result.end = WordEnd::line_feed;
      break;
    }
    if (c == ' ' || c == '\r' || c == '\0') {
      result.end = WordEnd::separator;
      break;
    }
    if (stored < INDEX_WORD_SIZE - 1) {
      word[stored++] = static_cast<char>(c);
    } else {
      result.overlong = true;
    }
  }
  word[stored] = '\0';
  return result;
}

// Moves past the rest of the current line: up to and including the next LF or NUL, or to the end.
void skip_line(IndexReader& index) {
  for (;;) {
    const int c = index.next_byte();
    if (c == EOF || c == '\n' || c == '\0') return;
  }
}

// The headword of the line that follows byte `at` (never the line that begins at `at` itself) sorts
// before `prefix`. No such line, as when `at` lies in the last line, counts as sorting after every
// prefix, so that the bisection always closes in on the first line not before the prefix.
bool probe_sorts_before(IndexReader& index, std::size_t at, const char* prefix) {
  index.seek(at);
  skip_line(index);
  char headword[INDEX_WORD_SIZE];
  if (!read_headword(index, headword)) return false;
  return std::strcmp(headword, prefix) < 0;
}

}  // namespace

bool read_headword(IndexReader& index, char (&word)[INDEX_WORD_SIZE]) {
  const WordRead read = read_word(index, word);
  if (read.end == WordEnd::separator) skip_line(index);
  return read.had_bytes;
}

bool read_index_token(IndexReader& index, char (&token)[INDEX_WORD_SIZE], bool* overlong) {
  const WordRead read = read_word(index, token);
  if (overlong) *overlong = read.overlong;
  return read.end == WordEnd::separator;
}

long seek_index(IndexReader& index, const char* prefix) {
  const std::size_t length = index.size();
  if (length == 0) return -1;

  // Invariant: lo is 0 or the line after lo sorts before the prefix; the line after hi does not
  // (the end of the index included).
  std::size_t lo = 0;
  std::size_t hi = length;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (probe_sorts_before(index, mid, prefix)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }

  index.seek(lo);
  if (lo != 0) skip_line(index);
  // At most two lines when some probe moved hi; every round consumes a line or ends at the end.
  std::size_t pos = 0;
  for (;;) {
    pos = index.position();
    char headword[INDEX_WORD_SIZE];
    if (!read_headword(index, headword)) break;
    if (std::strcmp(headword, prefix) >= 0) break;
  }
  index.seek(pos);
  return static_cast<long>(pos);
}

void collect_references(IndexReader& index, const Query& query, MatchSet& found_refs) {
  const std::size_t prefix_length = std::strlen(query.search_prefix);
  char word[INDEX_WORD_SIZE];
  while (!index.has_ended()) {
    // A headword of more than 79 bytes is judged by its first 79.
    const bool line_goes_on = read_index_token(index, word);
    if (std::strncmp(word, query.search_prefix, prefix_length) != 0) return;
    if (!wildcard_match(query.search_pattern, word)) {
      if (line_goes_on) skip_line(index);
      continue;
    }
    bool more = line_goes_on;
    while (more) {
      bool overlong = false;
      more = read_index_token(index, word, &overlong);
      if (word[0] != '\0' && !overlong) found_refs.insert(word);
    }
  }
}

}  // namespace search
