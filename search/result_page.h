// result_page.h - writes the result page of one search: head, matching articles with marks, tail.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_cache.h"

namespace search {

// Appends the page for `query` (NUL-terminated, starting with "?"; edited in place) to `page`, with
// `base_url` in its base element, from the index and the articles that `files` holds. Any number of
// searches may run at once, each on its own thread and page: the state of one search lives in the
// call.
void render_search_page(platform::FileCache& files, char* query, std::string& page, std::string_view base_url);

void write_page_head(std::string& page, std::string_view base_url);
void write_page_tail(std::string& page);

}  // namespace search
