// highlight.cpp - reduces words of article text to their bare form and marks those the pattern matches.
#include "search/highlight.h"

#include <cstring>

#include "search/fold.h"
#include "search/wildcard.h"
#include "text/edit_in_place.h"

namespace search {

namespace {

bool starts_with(const char* s, std::string_view prefix) {
  // No prefix holds a NUL: the terminator of a short rest of the token is a difference, and the
  // comparison stops there. Inline, it mostly ends at the second byte.
  for (char c : prefix) {
    if (*s++ != c) return false;
  }
  return true;
}

bool has_option(const SearchState& state, char letter) { return std::strchr(state.option_letters, letter); }

void track_markup(int& tag_state, const char* at) {
  for (const TrackedMarkup& markup : TRACKED_MARKUPS) {
    if (!starts_with(at, markup.text)) continue;
    if (markup.opens) {
      tag_state |= markup.bit;
    } else {
      tag_state &= ~markup.bit;
    }
    return;
  }
}

// The offset just past the next ">" from `at` on, or of the terminator when no ">" follows.
std::size_t past_markup(const char* text, std::size_t at) {
  const char* close = std::strchr(text + at, '>');
  return close ? static_cast<std::size_t>(close - text) + 1 : at + std::strlen(text + at);
}

// Scan: collects the word at `cursor` into word.bare and moves `cursor` behind it.
void scan_word(int& tag_state, const char* text, std::size_t& cursor, BareWord& word) {
  word.start = word.end = cursor;
  while (text[cursor] != '\0') {
    const char* at = text + cursor;
    const bool is_markup = *at == '<';  // every markup test below needs it
    if (is_markup) track_markup(tag_state, at);
    if (is_markup && starts_with(at, RAD_SPAN_OPEN)) {
      // Part of the marked region, not of the bare word.
      word.begin(tag_state, cursor);
      cursor += RAD_SPAN_OPEN.size();
      word.end = cursor;
    } else if (is_markup && (starts_with(at, SPAN_OPEN_PREFIX) || starts_with(at, SPAN_CLOSE))) {
      // Joins the pieces of a word; the word begins after it.
      cursor = past_markup(text, cursor);
      word.begin(tag_state, cursor);
      word.end = cursor;
    } else if (is_markup && !starts_with(at, EM_OPEN) && !starts_with(at, EM_CLOSE)) {
      cursor = past_markup(text, cursor);
      break;
    } else if (is_word_terminator(*at)) {
      ++cursor;
      break;
    } else if (*at == '&') {
      // An entity is taken whole, up to its ";", whatever lies between.
      word.begin(tag_state, cursor);
      do {
        word.add(text[cursor]);
        ++cursor;
      } while (text[cursor - 1] != ';' && text[cursor] != '\0');
      word.end = cursor;
    } else {
      word.begin(tag_state, cursor);
      word.add(*at);
      ++cursor;
      word.end = cursor;
    }
  }
  word.bare[word.bare_length] = '\0';
}

// Clean: reduces word.bare to the form the pattern is matched against, and narrows the region to be
// marked past enclosing parentheses and guillemets.
void clean_word(const char* text, BareWord& word) {
  char* bare = word.bare;
  // Most words hold none of the bytes that references and noise texts begin with.
  if (std::strpbrk(bare, NOISE_FIRST_BYTES.data())) {
    if (std::strchr(bare, '&')) entities_to_x(bare);
    for (std::string_view noise : NOISE_STRINGS) {
      if (!std::strchr(bare, noise[0])) continue;  // it cannot occur
      while (text::replace_first(bare, noise, "")) {
      }
    }
  }

  const bool has_open = std::strchr(bare, '(');
  const bool has_close = std::strchr(bare, ')');
  const std::size_t length = std::strlen(bare);
  if (has_open && !has_close) {
    if (bare[0] == '(') ++word.start;
    text::replace_first(bare, "(", "");
  } else if (has_close && !has_open) {
    if (bare[length - 1] == ')') --word.end;
    text::replace_first(bare, ")", "");
  } else if (length > 0 && bare[0] == '(' && bare[length - 1] == ')') {
    text::delete_front(bare, 1);
    bare[length - 2] = '\0';
    ++word.start;
    --word.end;
  }

  if (starts_with(text + word.start, LEFT_GUILLEMET)) word.start += LEFT_GUILLEMET.size();
  if (word.end >= RIGHT_GUILLEMET.size() &&
      std::memcmp(text + word.end - RIGHT_GUILLEMET.size(), RIGHT_GUILLEMET.data(), RIGHT_GUILLEMET.size()) == 0) {
    word.end -= RIGHT_GUILLEMET.size();
  }
  fold_case(bare);
}

// Decide: the options select words under the markups that were open when the word began.
bool is_selected(const SearchState& state, int word_state) {
  for (const OptionScope& scope : OPTION_SCOPES) {
    const bool in_scope = scope.tag_bit == 0 ? word_state == 0 : (word_state & scope.tag_bit) != 0;
    if (in_scope && has_option(state, scope.letter)) return true;
  }
  return false;
}

}  // namespace

bool Token::assign(std::string_view bytes) {
  plain_from = 0;
  ended_early = false;
  cut = false;
  if (bytes.size() > TOKEN_TEXT_MAX) {
    text[0] = '\0';
    return false;
  }
  if (!bytes.empty()) std::memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = '\0';
  return true;
}

void reduce_word(const char* text, std::size_t& cursor, int& tag_state, BareWord& word) {
  word.state = -1;
  word.bare_length = 0;
  scan_word(tag_state, text, cursor, word);
  clean_word(text, word);
}

void highlight_token(SearchState& state, Token& token, std::size_t& cursor) {
  char* text = token.text;
  BareWord word;
  scan_word(state.tag_state, text, cursor, word);
  // The scan tells which markups the word stands under: only a word the options select is worth
  // cleaning. A word that never began has no bytes to clean.
  if (word.state == -1 || !is_selected(state, word.state)) return;
  clean_word(text, word);
  if (word.bare[0] == '\0') return;
  if (!match_word(state.search_pattern, word.bare)) return;

  // Mark: the end first, so that the start still points at its byte. The edges moved past
  // parentheses and guillemets stay inside what the call read.
  const std::size_t length = std::strlen(text);
  const std::size_t end = word.end < length ? word.end : length;
  const std::size_t start = word.start < end ? word.start : end;
  if (length + MARK_LENGTH >= Token::CAPACITY) return;  // beyond the room a token is given
  text::insert_front(text + end, Token::CAPACITY - end, FOUND_CLOSE);
  text::insert_front(text + start, Token::CAPACITY - start, FOUND_OPEN);
  cursor += MARK_LENGTH;
}

}  // namespace search
