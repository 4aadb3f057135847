// article.h - copies the articles behind index references onto the result page, filtered by kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/article_syntax.h"
#include "search/highlight.h"
#include "search/search_state.h"

namespace search {

// An index token such as 1abc120: kind digit "1", article file abc.html, byte offset 120.
struct ArticleReference {
  char kind = '\0';
  char name[ARTICLE_NAME_SIZE] = {};
  long offset = 0;
};

// Splits `reference` into its fields. The offset is read as "%d" reads it (leading white space, an
// optional sign, digits; anything after them is ignored), kept within the signed 32-bit range. False
// when the reference is empty, its name does not fit, or no digit follows the name.
bool split_reference(const char* reference, ArticleReference& out);

// Whether `option_letters` ask for articles of kind `kind`: "1" with "v", "2" with "t", "3" with "k",
// "4" with "e", "5" with both "k" and "e"; any other kind always.
bool is_kind_shown(char kind, const char* option_letters);

// Appends the article behind `reference` (an element of state.found_refs) to `page` with its
// separators, unless it is on the page already or its kind is not asked for; records it as shown.
// A reference without an offset is passed over, nothing written and nothing recorded.
void emit_reference(SearchState& state, const char* reference, std::string& page);

// Copies the article that begins `offset` bytes into the file `name` + ".html" (from state.files) to
// `page`, token by token through the highlighter, up to and including the token that holds "</dl>"
// (with the tokens that go on with it when it ended early) or to the end of the file. A file that
// cannot be opened writes nothing; a negative offset copies from the start of the file.
void copy_article(SearchState& state, const char* name, long offset, std::string& page);
// As copy_article, from the bytes of an article file already at hand.
void copy_article_text(SearchState& state, std::string_view text, long offset, std::string& page);

// Reads an article file token by token. The file is read as text: a CR LF arrives as one LF (a lone
// CR stays), while offsets count the bytes as stored. A token is text up to and including a blank or
// LF, with whole markups inside it; a markup beginning with one of the TOKEN_ENDING_MARKUPS is the
// last thing in its token. A NUL byte is dropped; outside a markup it also ends the token. A token
// that would run past TOKEN_TEXT_MAX bytes ends early (token.ended_early) after a word terminator or
// a markup, the rest coming with the next token; only a word or markup longer than that is cut
// (token.cut), its rest going on in the next token.
class ArticleReader {
 public:
  // Reads `text`, the bytes of an article file from the article's offset on. They stay the caller's.
  explicit ArticleReader(std::string_view text) : text_(text) {}
  ArticleReader(const ArticleReader&) = delete;
  ArticleReader& operator=(const ArticleReader&) = delete;

  // True once a read has met the end of the text, and nothing given back is left.
  bool has_ended() const { return !has_given_back() && file_ended_; }

  // Reads the next token into `token`; an empty one at the end of the file.
  void read_token(Token& token);

 private:
  // The file's next byte as the text reading sees it, or EOF; bytes given back come first.
  int next_byte();
  bool has_given_back() const { return given_back_begin_ != given_back_end_; }
  // REQUIRES: nothing given back is left.
  void give_back(const char* bytes, std::size_t count);

  // The steps of one token. Those that take a byte return true when the token ends with it.
  void begin_token(Token& token);
  // Stores the bytes from the position on that the steps below would only store.
  void take_plain_run();
  void open_markup();
  bool take_markup_byte(char c);
  bool take_text_byte(char c);
  void end_for_room();
  void finish_token();

  // The file, and what a token left over for the next: bytes given back to end a long token where
  // nothing is cut, or the rest of a markup too long for one token, whose first bytes decide whether
  // it ends a token.
  std::string_view text_;
  std::size_t position_ = 0;
  bool file_ended_ = false;
  char given_back_[TOKEN_TEXT_MAX];
  std::size_t given_back_begin_ = 0;
  std::size_t given_back_end_ = 0;
  bool in_markup_ = false;
  char markup_head_[4] = {};
  std::size_t markup_head_length_ = 0;

  // The token being read.
  Token* token_ = nullptr;
  std::size_t length_ = 0;
  // The last length at which the token could end without cutting a word, an entity or a markup.
  std::size_t safe_end_ = 0;
  std::size_t markup_start_ = 0;
  // The token began inside a markup that the last token cut.
  bool continues_markup_ = false;
  // Between an "&" and its ";": the highlighter takes that stretch whole.
  bool in_entity_ = false;
};

// Follows the tokens of one article to its end: the token that holds ARTICLE_END, with the tokens
// that go on with it when it was ended early for room, also when ARTICLE_END runs across a token
// that was cut.
class ArticleEnd {
 public:
  // Takes the next token of the article as it will be written; true when the article ends with it.
  bool ends_with(const Token& token, std::string_view text);

 private:
  // The last bytes of a token that was cut, where ARTICLE_END might begin.
  char carry_[ARTICLE_END.size() - 1];
  std::size_t carry_length_ = 0;
  bool at_end_ = false;
};

}  // namespace search
