// highlight.h - reduces words of article text to their bare form and marks those the pattern matches.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/article_syntax.h"
#include "search/search_state.h"

namespace search {

// The markup wrapped around a matched word, and the bytes one marking adds to a token.
inline constexpr std::string_view FOUND_OPEN = "<span class=\"found\">";
inline constexpr std::string_view FOUND_CLOSE = "</span>";
inline constexpr std::size_t MARK_LENGTH = FOUND_OPEN.size() + FOUND_CLOSE.size();

// The longest article text a token holds before the highlighter marks it. The article reader ends a
// longer token early, at a point where no word or markup is cut wherever it can.
inline constexpr std::size_t TOKEN_TEXT_MAX = 1023;

// A token of article text, NUL-terminated, with room for the markings of every word it can hold:
// marked words are at least one byte long and at least one byte apart, so a token of TOKEN_TEXT_MAX
// bytes holds at most (TOKEN_TEXT_MAX + 1) / 2 of them.
struct Token {
  static constexpr std::size_t CAPACITY = TOKEN_TEXT_MAX + MARK_LENGTH * ((TOKEN_TEXT_MAX + 1) / 2) + 1;

  char text[CAPACITY];
  // The bytes before this offset finish a markup too long for the token before; they are written as
  // they are, and the highlighter begins behind them.
  std::size_t plain_from = 0;
  // The token was ended early, for room: the next token goes on with the same text.
  bool ended_early = false;
  // Ended early inside a word or markup that was too long for one token.
  bool cut = false;

  // Sets the text. False, with the token left empty, when `bytes` is longer than TOKEN_TEXT_MAX.
  bool assign(std::string_view bytes);
};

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

// Reduces the word of `text` at `cursor` to its bare form, moves `cursor` behind it (past the word
// terminator or markup that ended it), and keeps `tag_state` up to date with the markups passed. The
// highlighter judges every word this way, and the index builder files every word this way, so a
// word the index holds is a word a search marks. Reads `text` from `cursor` to the word's end and the
// seven bytes before the word's end, never before `text`.
// A word longer than TOKEN_TEXT_MAX bytes keeps its first TOKEN_TEXT_MAX bytes.
void reduce_word(const char* text, std::size_t& cursor, int& tag_state, BareWord& word);

// Takes the next word of `token` from `cursor` on, moves `cursor` behind it, keeps state.tag_state up
// to date with the markups passed, and wraps the word in FOUND_OPEN and FOUND_CLOSE when the options
// select words under the markups open at it and state.search_pattern matches its bare, folded form.
// After a marking `cursor` is MARK_LENGTH further, on the same character. Reads the token only from
// `cursor` to the word's end, and the seven bytes before the word's end, never before token.text.
// REQUIRES: cursor < strlen(token.text); every byte from `cursor` on is unmarked article text.
void highlight_token(SearchState& state, Token& token, std::size_t& cursor);

}  // namespace search
