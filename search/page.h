// page.h - writes the articles behind index references onto a result page: filtered by kind, in groups
// of a kind, with the matched words marked.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "article/reader.h"
#include "platform/file_cache.h"
#include "search/match_set.h"
#include "search/query.h"
#include "search/searcher.h"

namespace search {

// Whether `option_letters` ask for articles of kind `kind`: "1" with "v", "2" with "t", "3" with "k",
// "4" with "e", "5" with both "k" and "e"; any other kind always.
bool is_kind_shown(char kind, const char* option_letters);

// The articles of one result page while they are written. Made fresh for every page: no article is
// on it yet, no markup open, no kind written.
class PageWriter {
 public:
  // Reads the article files through `files`, marks what `query` matches, reads through `token` (a
  // scratch buffer, the caller's) and writes to `page`.
  PageWriter(platform::FileCache& files, const Query& query, article::Token& token, PageSink& page)
      : files_(files), query_(query), token_(token), page_(page) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Appends the article behind `reference` (an element of the page's found references, in their
  // order) with its separators, unless it is on the page already or its kind is not asked for;
  // records it as shown. A reference without an offset is passed over, nothing written and nothing
  // recorded.
  void emit_reference(const char* reference);

  // Copies the article that begins `offset` bytes into `text` (the bytes of an article file), token by
  // token through the highlighter, up to and including the token that holds "</dl>" (with the tokens
  // that go on with it when it ended early) or to the end of the file. A negative offset copies from
  // the start of the file.
  void copy_article_text(std::string_view text, long offset);

 private:
  platform::FileCache& files_;
  const Query& query_;
  article::Token& token_;
  PageSink& page_;
  // The references already on the page, without their kind digit.
  MatchSet shown_refs_;
  // The markups open at the highlighter's position, carried from token to token and article to article.
  int tag_state_ = 0;
  // Kind digit of the last article copied; NUL while none is.
  char last_kind_ = '\0';
  // The article file read last and its name, for the next article from the same file (the found
  // references keep a file's references together): one look at the file per page, not per article.
  std::shared_ptr<const platform::MappedFile> article_file_;
  std::string article_file_name_;
};

}  // namespace search
