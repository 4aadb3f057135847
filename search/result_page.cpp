// result_page.cpp - placeholder: writes an empty result page until the search is wired in.
#include "search/result_page.h"

namespace search {

void write_page_head(std::FILE* page_file, std::string_view base_url) {
  std::fprintf(page_file, "<html><head><base href=\"%.*s\" /></head><body><div>\n",
               static_cast<int>(base_url.size()), base_url.data());
}

void write_page_tail(std::FILE* page_file) { std::fputs("<hr size=\"6\" />\n</div>\n</body>\n</html>\n", page_file); }

void render_search_page(char* query, std::FILE* page_file, std::string_view base_url) {
  if (query[0] == '\0') return;
  write_page_head(page_file, base_url);
  write_page_tail(page_file);
}

}  // namespace search
