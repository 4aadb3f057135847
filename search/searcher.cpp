// searcher.cpp - the search of one query, from the query string to the finished result page.
#include "search/searcher.h"

#include <cstring>
#include <new>

#include "article/reader.h"
#include "article/syntax.h"
#include "search/data_file.h"
#include "search/index_lookup.h"
#include "search/match_set.h"
#include "search/page.h"
#include "search/query.h"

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

void write_page_head(PageSink& page, std::string_view base_url) {
  page.append(PAGE_HEAD_BEFORE_URL);
  page.append(base_url);
  page.append(PAGE_HEAD_AFTER_URL);
}

// Collects the references of the index lines that `query` matches. False when the page gets no
// tail: the index cannot be opened, or it is empty.
bool look_up_index(platform::FileCache& files, const Query& query, MatchSet& found_refs) {
  std::shared_ptr<const platform::MappedFile> file = open_data_file(files, article::INDEX_FILE_NAME, "");
  if (!file) return false;
  IndexReader index(file->bytes());
  if (seek_index(index, query.search_prefix) < 0) return false;
  collect_references(index, query, found_refs);
  return true;
}

}  // namespace

Searcher::Searcher(platform::FileCache& files) : files_(files) {}

Searcher::~Searcher() = default;

void Searcher::render_search_page(std::string_view query_text, std::string_view base_url, PageSink& page) {
  if (query_text.empty() || query_text[0] == '\0') return;
  // The head comes first, so that every later outcome has it.
  write_page_head(page, base_url);
  const Query query = decode_search_query(query_text);
  // The bare wildcard, from an empty search text, gives a page without articles.
  if (std::strcmp(query.search_pattern, "*") == 0) {
    page.append(PAGE_TAIL);
    return;
  }
  MatchSet found_refs;
  if (!look_up_index(files_, query, found_refs)) return;
  if (!token_) token_.reset(new (std::nothrow) article::Token);
  if (!token_) return;  // no memory for the search: the page ends after its head
  PageWriter writer(files_, query, *token_, page);
  for (int i = 0; i < found_refs.count(); ++i) writer.emit_reference(found_refs.at(i));
  page.append(PAGE_TAIL);
}

}  // namespace search
