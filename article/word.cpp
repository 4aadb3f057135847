// word.cpp - the bare, folded form of the words of article text.
#include "article/word.h"

#include <cstring>

#include "article/fold.h"
#include "text/edit_in_place.h"

namespace article {

namespace {

bool starts_with(const char* s, std::string_view prefix) {
  // No prefix holds a NUL: the terminator of a short rest of the token is a difference, and the
  // comparison stops there. Inline, it mostly ends at the second byte.
  for (char c : prefix) {
    if (*s++ != c) return false;
  }
  return true;
}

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

}  // namespace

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

void reduce_word(const char* text, std::size_t& cursor, int& tag_state, BareWord& word) {
  word.state = -1;
  word.bare_length = 0;
  scan_word(tag_state, text, cursor, word);
  clean_word(text, word);
}

bool split_optional(const char* word, char* with, char* without) {
  std::size_t with_length = 0;
  std::size_t without_length = 0;
  const char* read = word;
  while (*read != '\0') {
    if (*read == '(' && read[1] != '*') {
      // An optional part runs to the next ")" or the end of the word; it does not nest.
      ++read;
      while (*read != '\0' && *read != ')') with[with_length++] = *read++;
      if (*read == '\0') break;
      ++read;
      continue;
    }
    with[with_length++] = *read;
    without[without_length++] = *read;
    ++read;
  }
  with[with_length] = '\0';
  without[without_length] = '\0';
  return with_length == without_length;
}

}  // namespace article
