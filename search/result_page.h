// result_page.h - writes the result page of one search: head, matching articles with marks, tail.
#pragma once

#include <cstdio>
#include <string_view>

namespace search {

// Writes the page for `query` (NUL-terminated, starting with "?"; edited in place) to `page_file`,
// with `base_url` in its base element, from the index and articles in the directory `data_dir_fd`.
// Any number of searches may run at once, each on its own thread and file: the state of one search
// lives in the call.
void render_search_page(int data_dir_fd, char* query, std::FILE* page_file, std::string_view base_url);

void write_page_head(std::FILE* page_file, std::string_view base_url);
void write_page_tail(std::FILE* page_file);

}  // namespace search
