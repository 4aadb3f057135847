// search_state.h - the state of one search, from its decoded query to its finished result page.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_cache.h"
#include "search/match_set.h"
#include "search/query_decode.h"

namespace search {

// Everything one search reads and writes while its page is generated. Every search has its own, so
// searches run in parallel and share nothing. About 34 KB (two match sets): keep it on the heap or on
// a thread stack of ordinary size.
struct SearchState {
  // The data files: "index.ind" and the article files of the data directory. The caller's, for the
  // whole search.
  platform::FileCache* files = nullptr;
  char option_letters[OPTION_LETTERS_SIZE] = {};
  char search_pattern[PATTERN_SIZE] = {};
  // search_pattern up to its first "*": every headword the pattern can match begins with it.
  char search_prefix[PATTERN_SIZE] = {};
  // The article references of the matching index lines, in byte order.
  MatchSet found_refs;
  // The references already on the page, without their kind digit.
  MatchSet shown_refs;
  // The markups open at the highlighter's position (TAG_I, TAG_DT, TAG_SMALL). Carried from token to
  // token and from article to article within one page; 0 when a page begins.
  int tag_state = 0;
  // Kind digit of the last article copied onto the page; NUL when a page begins.
  char last_kind = '\0';
  // The article file read last on this page and its name, for the next article from the same file
  // (found_refs keeps a file's references together): one look at the file per page, not per article.
  // Dropped when the page is done, so that the next page sees the file as it is then.
  std::shared_ptr<const platform::MappedFile> article_file;
  std::string article_file_name;
};

// Appends the result page for `query` to `page` as render_search_page(files, query, page, base_url)
// does, reading the data files of state.files. The page starts from fresh page state (tag_state 0, last_kind NUL,
// empty sets), so a state may be used for one page after another, though by one thread at a time.
void render_search_page(SearchState& state, char* query, std::string& page, std::string_view base_url);

}  // namespace search
