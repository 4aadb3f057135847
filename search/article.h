// article.h - copies the articles behind index references onto the result page, filtered by kind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "search/highlight.h"
#include "search/search_state.h"

namespace search {

// Written after every article, and once more before an article whose kind differs from the last.
inline constexpr std::string_view ARTICLE_SEPARATOR = "\n<hr />\n";

// Room for the name of an article file (ASCII letters, without ".html") and its terminator.
inline constexpr std::size_t ARTICLE_NAME_SIZE = 80;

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

// The key under which an article is recorded as shown: the reference without its kind digit, so that
// 1abc120 and 3abc120 name the same article. REQUIRES: `reference` is not empty.
inline const char* duplicate_key(const char* reference) { return reference + 1; }

// Whether `option_letters` ask for articles of kind `kind`: "1" with "v", "2" with "t", "3" with "k",
// "4" with "e", "5" with both "k" and "e"; any other kind always.
bool is_kind_shown(char kind, const char* option_letters);

// Writes the article behind `reference` (an element of state.found_refs) to `page_file` with its
// separators, unless it is on the page already or its kind is not asked for; records it as shown.
// A reference without an offset is passed over, nothing written and nothing recorded.
void emit_reference(SearchState& state, const char* reference, std::FILE* page_file);

// Copies the article that begins `offset` bytes into the file `name` + ".html" (in state.data_dir) to
// `page_file`, token by token through the highlighter, up to and including the token that holds
// "</dl>" (with the tokens that go on with it when it ended early) or to the end of the file. A file that cannot be opened writes nothing; a negative offset
// copies from the start of the file.
void copy_article(SearchState& state, const char* name, long offset, std::FILE* page_file);

// An article file read as text: a CR LF arrives as one LF (a lone CR stays), while offsets count the
// bytes as stored. Also holds what a token left over for the next: the rest of a markup too long for
// one token, or bytes given back to end a long token where nothing is cut.
class ArticleStream {
 public:
  // REQUIRES: `file` is opened "rb" and outlives the stream.
  explicit ArticleStream(std::FILE* file) : file_(file) {}
  ArticleStream(const ArticleStream&) = delete;
  ArticleStream& operator=(const ArticleStream&) = delete;

  // True once a read has met the end of the file or a read error, and nothing given back is left.
  bool has_ended() const;

 private:
  friend void read_article_token(ArticleStream& in, Token& token);

  int next_byte();
  // REQUIRES: nothing given back is left.
  void give_back(const char* bytes, std::size_t count);

  std::FILE* file_;
  bool file_ended_ = false;
  char given_back_[TOKEN_TEXT_MAX];
  std::size_t given_back_begin_ = 0;
  std::size_t given_back_end_ = 0;
  // A markup was cut at the end of the last token; its first bytes decide whether it ends a token.
  bool in_markup_ = false;
  char markup_head_[4] = {};
  std::size_t markup_head_length_ = 0;
};

// Reads the next token: text up to and including a blank or LF, with whole markups inside it; a
// markup beginning with "<a ", "</a", "<dl" or "</dl" is the last thing in its token. A NUL byte is
// dropped; outside a markup it also ends the token. The token is empty at the end of the file. A
// token that would run past TOKEN_TEXT_MAX bytes ends early (token.ended_early) after a word
// terminator or a markup, the rest coming with the next token; only a word or markup longer than
// that is cut (token.cut).
void read_article_token(ArticleStream& in, Token& token);

}  // namespace search
