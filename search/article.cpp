// article.cpp - copies the articles behind index references onto the result page, filtered by kind.
#include "search/article.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "search/data_file.h"
#include "search/index_lookup.h"
#include "search/match_set.h"

namespace search {

// A reference is an index word: its name always fits, and so does the name of its file.
static_assert(ARTICLE_NAME_SIZE >= INDEX_WORD_SIZE - 1);
static_assert(DATA_PATH_SIZE > ARTICLE_NAME_SIZE - 1 + ARTICLE_FILE_SUFFIX.size());

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The white space that "%d" skips.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

// The key under which an article is recorded as shown: the reference without its kind digit, so that
// 1abc120 and 3abc120 name the same article. REQUIRES: `reference` is not empty.
const char* duplicate_key(const char* reference) { return reference + 1; }

}  // namespace

bool split_reference(const char* reference, ArticleReference& out) {
  if (reference[0] == '\0') return false;
  out.kind = reference[0];
  const char* p = reference + 1;
  std::size_t name_length = 0;
  for (; is_article_name_byte(*p); ++p) {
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
  for (const KindRule& rule : KIND_RULES) {
    if (rule.kind != kind) continue;
    return std::all_of(rule.option_letters.begin(), rule.option_letters.end(),
                       [option_letters](char letter) { return std::strchr(option_letters, letter) != nullptr; });
  }
  return true;
}

void emit_reference(SearchState& state, const char* reference, std::string& page) {
  if (reference[0] == '\0') return;
  const char* key = duplicate_key(reference);
  if (contains(state.shown_refs, key)) return;
  ArticleReference parts;
  if (!split_reference(reference, parts)) return;
  if (!is_kind_shown(parts.kind, state.option_letters)) return;  // not recorded: another kind may show it

  // A double rule between groups of kinds.
  if (state.last_kind != '\0' && state.last_kind != parts.kind) page.append(ARTICLE_SEPARATOR);
  state.last_kind = parts.kind;
  // One look at the file per page, not per article (found_refs keeps a file's references together).
  if (!state.article_file || state.article_file_name != parts.name) {
    state.article_file = open_data_file(*state.files, parts.name, ARTICLE_FILE_SUFFIX);
    state.article_file_name = parts.name;
  }
  if (state.article_file) copy_article_text(state, state.article_file->bytes(), parts.offset, page);
  page.append(ARTICLE_SEPARATOR);
  insert(state.shown_refs, key);
}

void copy_article(SearchState& state, const char* name, long offset, std::string& page) {
  std::shared_ptr<const platform::MappedFile> file = open_data_file(*state.files, name, ARTICLE_FILE_SUFFIX);
  if (file) copy_article_text(state, file->bytes(), offset, page);
}

void copy_article_text(SearchState& state, std::string_view text, long offset, std::string& page) {
  // A negative offset cannot be sought: the copy then begins at the start of the file.
  if (offset > 0) text.remove_prefix(std::min(text.size(), static_cast<std::size_t>(offset)));

  ArticleReader reader(text);
  ArticleEnd end;
  Token token;
  while (!reader.has_ended()) {
    reader.read_token(token);
    for (std::size_t cursor = token.plain_from; token.text[cursor] != '\0';) highlight_token(state, token, cursor);
    const std::string_view written(token.text, std::strlen(token.text));
    page.append(written);
    if (end.ends_with(token, written)) break;
  }
}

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

}  // namespace search
