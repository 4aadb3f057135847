// Fuzzes one whole search from plain bytes: the query, the index file and an article file.
// Input: query NUL index NUL article (missing parts are empty).
#include <fcntl.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "search/searcher.h"

namespace {

std::string make_data_dir() {
  char tmpl[] = "/tmp/tavos-fuzz-XXXXXX";
  return ::mkdtemp(tmpl);
}

void write(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string_view next_part(std::string_view& rest) {
  std::size_t end = rest.find('\0');
  std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = make_data_dir();
  static platform::FileCache files(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 8);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view query = next_part(rest);
  write(dir + "/index.ind", next_part(rest));
  write(dir + "/a.html", rest);

  if (query.size() >= 4096) return 0;  // a query never outgrows the request buffer
  static search::Searcher searcher(files);
  std::string page;
  search::StringSink sink(page);
  searcher.render_search_page(query, "http://localhost:9999/", sink);
  return 0;
}
