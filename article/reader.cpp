// reader.cpp - reads an article file token by token, and tells where an article ends.
#include "article/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace article {

namespace {

bool has_prefix(const char* bytes, std::size_t length, std::string_view prefix) {
  return length >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

template <std::size_t N>
bool has_any_prefix(const char* bytes, std::size_t length, const std::string_view (&prefixes)[N]) {
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](std::string_view prefix) { return has_prefix(bytes, length, prefix); });
}

bool ends_token(const char* head, std::size_t length) { return has_any_prefix(head, length, TOKEN_ENDING_MARKUPS); }
bool joins_word(const char* markup, std::size_t length) { return has_any_prefix(markup, length, WORD_JOINING_MARKUPS); }

}  // namespace

bool ArticleEnd::ends_with(const Token& token, std::string_view text) {
  if (text.find(ARTICLE_END) != std::string_view::npos) {
    at_end_ = true;
  } else if (carry_length_ > 0) {
    // Whether ARTICLE_END runs from the carried bytes into the start of this token.
    char window[2 * sizeof carry_];
    std::memcpy(window, carry_, carry_length_);
    const std::size_t more = std::min(text.size(), sizeof carry_);
    std::memcpy(window + carry_length_, text.data(), more);
    if (std::string_view(window, carry_length_ + more).find(ARTICLE_END) != std::string_view::npos) at_end_ = true;
  }
  if (at_end_ && !token.ended_early) return true;
  carry_length_ = token.cut ? std::min(text.size(), sizeof carry_) : 0;
  std::memcpy(carry_, text.data() + text.size() - carry_length_, carry_length_);
  return false;
}

int ArticleReader::next_byte() {
  if (has_given_back()) return static_cast<unsigned char>(given_back_[given_back_begin_++]);
  // The end of the file (or a read error), once met, stays met.
  if (file_ended_) return EOF;
  if (position_ == text_.size()) {
    file_ended_ = true;
    return EOF;
  }
  const char c = text_[position_++];
  if (c != '\r') return static_cast<unsigned char>(c);
  // Read as text: a CR LF arrives as one LF.
  if (position_ < text_.size() && text_[position_] == '\n') {
    ++position_;
    return '\n';
  }
  // Looking past a CR for its LF meets the end of a text that ends with the CR.
  if (position_ == text_.size()) file_ended_ = true;
  return c;
}

void ArticleReader::give_back(const char* bytes, std::size_t count) {
  std::memcpy(given_back_, bytes, count);
  given_back_begin_ = 0;
  given_back_end_ = count;
}

void ArticleReader::read_token(Token& token) {
  begin_token(token);
  for (;;) {
    if (length_ < TOKEN_TEXT_MAX) take_plain_run();
    if (length_ == TOKEN_TEXT_MAX) {
      end_for_room();
      break;
    }
    const int c = next_byte();
    if (c == EOF) break;
    if (in_markup_) {
      if (take_markup_byte(static_cast<char>(c))) break;
    } else if (c == '<') {
      open_markup();
    } else if (take_text_byte(static_cast<char>(c))) {
      break;
    }
  }
  finish_token();
}

// The bytes that need a decision of the byte-by-byte steps in each position; all others are stored
// as they come, in one run.
constexpr detail::ByteSet TEXT_STOPS{WORD_TERMINATORS, std::string_view("<&\r\0", 4)};
constexpr detail::ByteSet ENTITY_STOPS{std::string_view("<;\r\0 \n", 6)};
constexpr detail::ByteSet MARKUP_STOPS{std::string_view(">;\r\0", 4)};

void ArticleReader::take_plain_run() {
  if (has_given_back()) return;
  // The first bytes of a markup are kept apart: they decide whether it ends the token.
  if (in_markup_ && markup_head_length_ < sizeof markup_head_) return;
  const detail::ByteSet& stops = in_markup_ ? MARKUP_STOPS : in_entity_ ? ENTITY_STOPS : TEXT_STOPS;
  const std::size_t room = std::min(TOKEN_TEXT_MAX - length_, text_.size() - position_);
  const char* const from = text_.data() + position_;
  std::size_t run = 0;
  while (run < room && !stops.has[static_cast<unsigned char>(from[run])]) ++run;
  // An empty file has no bytes at all, and its view no address that memcpy may be given.
  if (run == 0) return;
  std::memcpy(token_->text + length_, from, run);
  length_ += run;
  position_ += run;
}

void ArticleReader::begin_token(Token& token) {
  token_ = &token;
  token.plain_from = 0;
  token.ended_early = false;
  token.cut = false;
  length_ = 0;
  safe_end_ = 0;
  markup_start_ = 0;
  continues_markup_ = in_markup_;
  in_entity_ = false;
}

void ArticleReader::open_markup() {
  markup_start_ = length_;
  token_->text[length_++] = '<';
  in_markup_ = true;
  markup_head_[0] = '<';
  markup_head_length_ = 1;
}

bool ArticleReader::take_markup_byte(char c) {
  if (c == '\0') return false;  // kept out, or it would end the token's text early
  char* text = token_->text;
  text[length_++] = c;
  if (markup_head_length_ < sizeof markup_head_) markup_head_[markup_head_length_++] = c;
  if (c == ';') in_entity_ = false;
  if (c != '>') return false;
  in_markup_ = false;
  if (continues_markup_) {
    // The rest of a cut markup is written as it is; the highlighter begins behind it.
    token_->plain_from = length_;
    continues_markup_ = false;
    safe_end_ = length_;
  } else if (!joins_word(text + markup_start_, length_ - markup_start_) && !in_entity_) {
    safe_end_ = length_;
  }
  return ends_token(markup_head_, markup_head_length_);
}

bool ArticleReader::take_text_byte(char c) {
  if (c == '\0') return true;
  token_->text[length_++] = c;
  if (c == ' ' || c == '\n') return true;
  if (in_entity_) {
    if (c == ';') in_entity_ = false;  // closes the entity; no word terminator here
  } else if (c == '&') {
    in_entity_ = true;
  } else if (is_word_terminator(c)) {
    safe_end_ = length_;
  }
  return false;
}

// The token is full: it ends at the last point where nothing is cut, and what follows is given back
// to be read again; a word or markup longer than a whole token is cut where it stands.
void ArticleReader::end_for_room() {
  token_->ended_early = true;
  std::size_t keep = safe_end_;
  if (keep == 0 && in_markup_ && !continues_markup_) keep = markup_start_;
  if (keep == 0 || has_given_back()) {
    token_->cut = true;  // a cut markup goes on in the next token
    return;
  }
  give_back(token_->text + keep, length_ - keep);
  in_markup_ = false;  // a markup begun in the token is read again from its "<"
  length_ = keep;
}

void ArticleReader::finish_token() {
  if (continues_markup_) token_->plain_from = length_;  // the whole token lies inside one long markup
  token_->text[length_] = '\0';
}

}  // namespace article
