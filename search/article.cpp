// article.cpp - copies the articles behind index references onto the result page, filtered by kind.
#include "search/article.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "search/data_file.h"
#include "search/match_set.h"

namespace search {

namespace {

constexpr std::string_view ARTICLE_END = "</dl>";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The white space that "%d" skips.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool has_prefix(const char* bytes, std::size_t length, std::string_view prefix) {
  return length >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

// A markup that the token ends with: links and definition lists bound tokens.
bool ends_token(const char* head, std::size_t length) {
  return has_prefix(head, length, "<a ") || has_prefix(head, length, "</a") || has_prefix(head, length, "<dl") ||
         has_prefix(head, length, "</dl");
}

// A markup inside which the highlighter goes on with the same word; a token is not ended after it.
bool joins_word(const char* markup, std::size_t length) {
  return has_prefix(markup, length, "<span ") || has_prefix(markup, length, "</span>") ||
         has_prefix(markup, length, "<em>") || has_prefix(markup, length, "</em>");
}

void write_bytes(std::FILE* page_file, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), page_file);
}

// Whether "</dl>" runs from the last bytes of a token that was cut into the start of `text`.
bool article_ends_across(const char* carry, std::size_t carry_length, const char* text) {
  if (carry_length == 0) return false;
  char window[2 * (ARTICLE_END.size() - 1) + 1];
  std::memcpy(window, carry, carry_length);
  std::size_t length = carry_length;
  for (std::size_t i = 0; i < ARTICLE_END.size() - 1 && text[i] != '\0'; ++i) window[length++] = text[i];
  window[length] = '\0';
  return std::strstr(window, ARTICLE_END.data()) != nullptr;
}

}  // namespace

bool split_reference(const char* reference, ArticleReference& out) {
  if (reference[0] == '\0') return false;
  out.kind = reference[0];
  const char* p = reference + 1;
  std::size_t name_length = 0;
  for (; is_ascii_letter(*p); ++p) {
    if (name_length == ARTICLE_NAME_SIZE - 1) return false;
    out.name[name_length++] = *p;
  }
  out.name[name_length] = '\0';

  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) return false;
  // Offsets are signed 32-bit; a longer number stays at the bound, past the end of any article file.
  const std::int64_t bound = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
  std::int64_t value = 0;
  for (; is_digit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > bound) value = bound;
  }
  out.offset = static_cast<long>(negative ? -value : value);
  return true;
}

bool is_kind_shown(char kind, const char* option_letters) {
  const auto has = [option_letters](char letter) { return std::strchr(option_letters, letter) != nullptr; };
  switch (kind) {
    case '1': return has('v');
    case '2': return has('t');
    case '3': return has('k');
    case '4': return has('e');
    case '5': return has('k') && has('e');
    default: return true;
  }
}

void emit_reference(SearchState& state, const char* reference, std::FILE* page_file) {
  if (reference[0] == '\0') return;
  const char* key = duplicate_key(reference);
  if (contains(state.shown_refs, key)) return;
  ArticleReference parts;
  if (!split_reference(reference, parts)) return;
  if (!is_kind_shown(parts.kind, state.option_letters)) return;  // not recorded: another kind may show it

  // A double rule between groups of kinds.
  if (state.last_kind != '\0' && state.last_kind != parts.kind) write_bytes(page_file, ARTICLE_SEPARATOR);
  state.last_kind = parts.kind;
  copy_article(state, parts.name, parts.offset, page_file);
  write_bytes(page_file, ARTICLE_SEPARATOR);
  insert(state.shown_refs, key);
}

void copy_article(SearchState& state, const char* name, long offset, std::FILE* page_file) {
  FilePtr file = open_data_file(state.data_dir, name, ".html");
  if (!file) return;
  // A negative offset cannot be sought: the copy then begins at the start of the file.
  std::fseek(file.get(), offset, SEEK_SET);

  ArticleStream in(file.get());
  Token token;
  // The last bytes of a token that was cut inside a markup, where "</dl>" might begin.
  char carry[ARTICLE_END.size() - 1];
  std::size_t carry_length = 0;
  // The article ends with the token that holds "</dl>"; a token ended early for room is one with
  // the tokens that go on with it.
  bool at_article_end = false;
  while (!in.has_ended()) {
    read_article_token(in, token);
    for (std::size_t cursor = token.plain_from; token.text[cursor] != '\0';) highlight_token(state, token, cursor);
    const std::size_t length = std::strlen(token.text);
    write_bytes(page_file, std::string_view(token.text, length));
    if (std::strstr(token.text, ARTICLE_END.data()) || article_ends_across(carry, carry_length, token.text)) {
      at_article_end = true;
    }
    if (at_article_end && !token.ended_early) break;
    carry_length = token.cut ? std::min(length, sizeof carry) : 0;
    std::memcpy(carry, token.text + length - carry_length, carry_length);
  }
}

bool ArticleStream::has_ended() const { return given_back_begin_ == given_back_end_ && file_ended_; }

int ArticleStream::next_byte() {
  if (given_back_begin_ < given_back_end_) return static_cast<unsigned char>(given_back_[given_back_begin_++]);
  // The end of the file (or a read error), once met, stays met.
  if (file_ended_) return EOF;
  const int c = read_byte(file_);
  if (c == EOF) file_ended_ = true;
  if (c != '\r') return c;
  const int next = read_byte(file_);
  if (next == '\n') return '\n';
  if (next == EOF) {
    file_ended_ = true;
  } else {
    std::ungetc(next, file_);
  }
  return c;
}

void ArticleStream::give_back(const char* bytes, std::size_t count) {
  std::memcpy(given_back_, bytes, count);
  given_back_begin_ = 0;
  given_back_end_ = count;
}

void read_article_token(ArticleStream& in, Token& token) {
  char* text = token.text;
  token.plain_from = 0;
  token.ended_early = false;
  token.cut = false;
  std::size_t length = 0;
  // The last offset at which the token could end without cutting a word, an entity or a markup.
  std::size_t safe_end = 0;
  std::size_t markup_start = 0;
  bool continues_markup = in.in_markup_;
  // An "&" begins a stretch that the highlighter takes whole, up to the next ";".
  bool in_entity = false;

  for (;;) {
    if (length == TOKEN_TEXT_MAX) {
      token.ended_early = true;
      const bool nothing_given_back = in.given_back_begin_ == in.given_back_end_;
      std::size_t keep = safe_end;
      if (keep == 0 && in.in_markup_ && !continues_markup) keep = markup_start;
      if (keep == 0 || !nothing_given_back) {
        token.cut = true;  // a word or markup longer than a token; a cut markup goes on in the next
        break;
      }
      in.give_back(text + keep, length - keep);
      in.in_markup_ = false;  // a markup begun in the token is read again from its "<"
      length = keep;
      break;
    }
    const int c = in.next_byte();
    if (c == EOF) break;

    if (in.in_markup_) {
      if (c == '\0') continue;  // kept out, or it would end the token's text early
      text[length++] = static_cast<char>(c);
      if (in.markup_head_length_ < sizeof in.markup_head_) in.markup_head_[in.markup_head_length_++] = static_cast<char>(c);
      if (c == ';') in_entity = false;
      if (c != '>') continue;
      in.in_markup_ = false;
      if (continues_markup) {
        token.plain_from = length;
        continues_markup = false;
        safe_end = length;
      } else if (!joins_word(text + markup_start, length - markup_start) && !in_entity) {
        safe_end = length;
      }
      if (ends_token(in.markup_head_, in.markup_head_length_)) break;
      continue;
    }
    if (c == '<') {
      markup_start = length;
      text[length++] = '<';
      in.in_markup_ = true;
      in.markup_head_[0] = '<';
      in.markup_head_length_ = 1;
      continue;
    }
    if (c == '\0') break;
    text[length++] = static_cast<char>(c);
    if (c == ' ' || c == '\n') break;
    if (in_entity) {
      if (c == ';') in_entity = false;  // closes the entity; no word terminator here
    } else if (c == '&') {
      in_entity = true;
    } else if (is_word_terminator(static_cast<char>(c))) {
      safe_end = length;
    }
  }
  if (continues_markup) token.plain_from = length;  // the whole token lies inside one long markup
  text[length] = '\0';
}

}  // namespace search
