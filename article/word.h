// word.h - the bare, folded form of the words of article text: how the search compares a word and the
// index files it.
#pragma once

#include <cstddef>

#include "article/syntax.h"

namespace article {

// One word of article text as the search compares it, and where it stands in its token.
struct BareWord {
  // The tag state when the word began; -1 while it has not (and for a call that met no word).
  int state = -1;
  // The region a marking wraps: offsets into the token, past enclosing parentheses and guillemets.
  std::size_t start = 0;
  std::size_t end = 0;
  // The bare word: numeric references of the Esperanto letters in x-notation, markup and noise
  // removed, stray or enclosing parentheses dropped, case folded. NUL-terminated; may be empty.
  char bare[TOKEN_TEXT_MAX + 1];
  std::size_t bare_length = 0;  // while it is collected; use strlen(bare) afterwards

  void begin(int tag_state, std::size_t at) {
    if (state != -1) return;
    state = tag_state;
    start = at;
  }
  void add(char c) {
    if (bare_length < TOKEN_TEXT_MAX) bare[bare_length++] = c;
  }
};

// The two steps of reduce_word, for a caller that decides between them whether the word is worth
// cleaning. Scan: collects the word at `cursor` into word.bare (word.state and word.bare_length reset
// by the caller), moves `cursor` behind it and keeps `tag_state` up to date with the markups passed.
void scan_word(int& tag_state, const char* text, std::size_t& cursor, BareWord& word);
// Clean: reduces word.bare to the form a pattern is matched against, and narrows the region to be
// marked past enclosing parentheses and guillemets.
void clean_word(const char* text, BareWord& word);

// Reduces the word of `text` at `cursor` to its bare form, moves `cursor` behind it (past the word
// terminator or markup that ended it), and keeps `tag_state` up to date with the markups passed. The
// highlighter judges every word this way, and the index builder files every word this way, so a
// word the index holds is a word a search marks. Reads `text` from `cursor` to the word's end and the
// seven bytes before the word's end, never before `text`.
// A word longer than TOKEN_TEXT_MAX bytes keeps its first TOKEN_TEXT_MAX bytes.
void reduce_word(const char* text, std::size_t& cursor, int& tag_state, BareWord& word);

// Splits `word` into the variant with its optional parts "(...)" and the one without them.
// REQUIRES: `with` and `without` each hold strlen(word) + 1 bytes.
// Returns true when both variants have the same length.
bool split_optional(const char* word, char* with, char* without);

}  // namespace article
