// reader.h - reads an article file token by token, and tells where an article ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "article/syntax.h"

namespace article {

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
};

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

}  // namespace article
