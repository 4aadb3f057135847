// highlight.cpp - marks the words of article text that the pattern matches, where the options look for them.
#include "search/highlight.h"

#include <cstring>

#include "article/word.h"
#include "search/wildcard.h"
#include "text/edit_in_place.h"

namespace search {

namespace {

// The options select words under the markups that were open when the word began.
bool is_selected(const Query& query, int word_state) {
  for (const article::OptionScope& scope : article::OPTION_SCOPES) {
    const bool in_scope = scope.tag_bit == 0 ? word_state == 0 : (word_state & scope.tag_bit) != 0;
    if (in_scope && query.has_option(scope.letter)) return true;
  }
  return false;
}

}  // namespace

void highlight_token(const Query& query, int& tag_state, article::Token& token, std::size_t& cursor) {
  using article::MARK_LENGTH;
  char* text = token.text;
  article::BareWord word;
  article::scan_word(tag_state, text, cursor, word);
  // The scan tells which markups the word stands under: only a word the options select is worth
  // cleaning. A word that never began has no bytes to clean.
  if (word.state == -1 || !is_selected(query, word.state)) return;
  article::clean_word(text, word);
  if (word.bare[0] == '\0') return;
  if (!match_word(query.search_pattern, word.bare)) return;

  // Mark: the end first, so that the start still points at its byte. The edges moved past
  // parentheses and guillemets stay inside what the call read.
  const std::size_t length = std::strlen(text);
  const std::size_t end = word.end < length ? word.end : length;
  const std::size_t start = word.start < end ? word.start : end;
  if (length + MARK_LENGTH >= article::Token::CAPACITY) return;  // beyond the room a token is given
  text::insert_front(text + end, article::Token::CAPACITY - end, article::FOUND_CLOSE);
  text::insert_front(text + start, article::Token::CAPACITY - start, article::FOUND_OPEN);
  cursor += MARK_LENGTH;
}

}  // namespace search
