// index_lookup.cpp - finds the index lines of a search by bisecting the sorted index file, never loading it.
#include "search/index_lookup.h"

#include <cstring>

#include "search/data_file.h"
#include "search/match_set.h"
#include "search/wildcard.h"

namespace search {

namespace {

enum class WordEnd {
  separator,      // a blank, CR or NUL: the line may go on
  line_feed,      // the line ended
  end_of_stream,  // the end of the file or a read error
};

struct WordRead {
  WordEnd end;
  bool had_bytes;  // at least one byte was read, the ending byte included
  bool overlong;   // the word had more than INDEX_WORD_SIZE - 1 bytes and was cut
};

// Reads one word: every byte up to the first blank, LF, CR or NUL, which is consumed and not stored.
// The whole word is consumed even when only its first INDEX_WORD_SIZE - 1 bytes can be kept, so that
// the line stays in step.
WordRead read_word(std::FILE* file, char (&word)[INDEX_WORD_SIZE]) {
  WordRead result{WordEnd::end_of_stream, false, false};
  std::size_t stored = 0;
  for (;;) {
    const int c = read_byte(file);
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
void skip_line(std::FILE* file) {
  for (;;) {
    const int c = read_byte(file);
    if (c == EOF || c == '\n' || c == '\0') return;
  }
}

bool has_stopped(std::FILE* file) { return std::feof(file) || std::ferror(file); }

// The headword of the line that follows byte `at` (never the line that begins at `at` itself) sorts
// before `prefix`. No such line, as when `at` lies in the last line, counts as sorting after every
// prefix, so that the bisection always closes in on the first line not before the prefix.
bool probe_sorts_before(std::FILE* file, long at, const char* prefix) {
  if (std::fseek(file, at, SEEK_SET) != 0) return false;
  skip_line(file);
  char headword[INDEX_WORD_SIZE];
  if (!read_headword(file, headword)) return false;
  return std::strcmp(headword, prefix) < 0;
}

}  // namespace


bool read_headword(std::FILE* file, char (&word)[INDEX_WORD_SIZE]) {
  const WordRead read = read_word(file, word);
  if (read.end == WordEnd::separator) skip_line(file);
  return read.had_bytes;
}

bool read_index_token(std::FILE* file, char (&token)[INDEX_WORD_SIZE], bool* overlong) {
  const WordRead read = read_word(file, token);
  if (overlong) *overlong = read.overlong;
  return read.end == WordEnd::separator;
}

long seek_index(std::FILE* index_file, const char* prefix) {
  if (std::fseek(index_file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(index_file);
  if (length <= 0) return -1;

  // Invariant: lo is 0 or the line after lo sorts before the prefix; the line after hi does not
  // (the end of the file included).
  long lo = 0;
  long hi = length;
  while (hi - lo > 1) {
    const long mid = lo + (hi - lo) / 2;
    if (probe_sorts_before(index_file, mid, prefix)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }

  if (std::fseek(index_file, lo, SEEK_SET) != 0) return -1;
  if (lo != 0) skip_line(index_file);
  // At most two lines when some probe moved hi; every round consumes a line or ends at the end.
  long pos = 0;
  for (;;) {
    pos = std::ftell(index_file);
    if (pos < 0) return -1;
    char headword[INDEX_WORD_SIZE];
    if (!read_headword(index_file, headword)) break;
    if (std::strcmp(headword, prefix) >= 0) break;
  }
  if (std::fseek(index_file, pos, SEEK_SET) != 0) return -1;
  return pos;
}

void collect_references(std::FILE* index_file, SearchState& state) {
  const std::size_t prefix_length = std::strlen(state.search_prefix);
  char word[INDEX_WORD_SIZE];
  while (!has_stopped(index_file)) {
    // A headword of more than 79 bytes is judged by its first 79.
    const bool line_goes_on = read_index_token(index_file, word);
    if (std::strncmp(word, state.search_prefix, prefix_length) != 0) return;
    if (!wildcard_match(state.search_pattern, word)) {
      if (line_goes_on) skip_line(index_file);
      continue;
    }
    bool more = line_goes_on;
    while (more) {
      bool overlong = false;
      more = read_index_token(index_file, word, &overlong);
      if (word[0] != '\0' && !overlong) insert(state.found_refs, word);
    }
  }
}

}  // namespace search
