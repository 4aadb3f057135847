// result_page.cpp - writes the result page of one search: head, matching articles with marks, tail.
#include "search/result_page.h"

#include <cstring>
#include <memory>
#include <new>

#include "search/article.h"
#include "search/data_file.h"
#include "search/index_lookup.h"
#include "search/match_set.h"
#include "search/query_decode.h"
#include "search/search_state.h"

namespace search {

namespace {

// The page head up to the base URL and after it (windows-1251; the title is "Результаты поиска").
constexpr std::string_view PAGE_HEAD_BEFORE_URL =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
    "  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\" />\n"
    "<base href=\"";
constexpr std::string_view PAGE_HEAD_AFTER_URL =
    "\" />\n"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"kelmaro.css\" />\n"
    "<title>\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xFB \xEF\xEE\xE8\xF1\xEA\xE0</title>\n"
    "</head>\n"
    "<body>\n"
    "<div>\n";

// Closes the div, body and html elements that the head left open, after a thick rule.
constexpr std::string_view PAGE_TAIL =
    "<hr size=\"6\" />\n"
    "</div>\n"
    "</body>\n"
    "</html>\n";

// Empties what a page leaves behind, so that every page starts alike.
void reset_page_state(SearchState& state) {
  clear(state.found_refs);
  clear(state.shown_refs);
  state.tag_state = 0;
  state.last_kind = '\0';
  state.article_file.reset();
  state.article_file_name.clear();
}

// Collects the references of the matching index lines into state.found_refs. False when the page
// gets no tail: the index cannot be opened, or it is empty.
bool look_up_index(SearchState& state) {
  std::shared_ptr<const platform::MappedFile> file = open_data_file(*state.files, INDEX_FILE_NAME, "");
  if (!file) return false;
  IndexReader index(file->bytes());
  if (seek_index(index, state.search_prefix) < 0) return false;
  collect_references(index, state);
  return true;
}

}  // namespace

void write_page_head(std::string& page, std::string_view base_url) {
  page.append(PAGE_HEAD_BEFORE_URL);
  page.append(base_url);
  page.append(PAGE_HEAD_AFTER_URL);
}

void write_page_tail(std::string& page) { page.append(PAGE_TAIL); }

void render_search_page(SearchState& state, char* query, std::string& page, std::string_view base_url) {
  if (query[0] == '\0') return;
  reset_page_state(state);
  // The head comes first, so that every later outcome has it.
  write_page_head(page, base_url);
  decode_search_query(query, state.option_letters, state.search_pattern);
  // The bare wildcard, from an empty search text, gives a page without articles.
  if (std::strcmp(state.search_pattern, "*") == 0) {
    write_page_tail(page);
    return;
  }
  std::strcpy(state.search_prefix, state.search_pattern);
  if (char* star = std::strchr(state.search_prefix, '*')) *star = '\0';

  if (!look_up_index(state)) return;
  for (int i = 0; i < state.found_refs.count(); ++i) emit_reference(state, state.found_refs.at(i), page);
  reset_page_state(state);
  write_page_tail(page);
}

void render_search_page(platform::FileCache& files, char* query, std::string& page, std::string_view base_url) {
  if (query[0] == '\0') return;
  // Two match sets make the state too large to want on every connection's stack.
  std::unique_ptr<SearchState> state(new (std::nothrow) SearchState);
  if (!state) {
    write_page_head(page, base_url);  // no memory for the search: the page ends after its head
    return;
  }
  state->files = &files;
  render_search_page(*state, query, page, base_url);
}

}  // namespace search
