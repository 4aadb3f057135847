// Fuzzes the reading of a "config" file and the use of what it gives: alias mapping, link rewriting.
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "config/link_rewrite.h"
#include "config/path_aliases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  config::Config cfg;
  config::parse_config(file, cfg);
  std::fclose(file);

  char mapped[config::MAPPED_PATH_SIZE];
  for (const char* path : {"", "a/x.html", "docs/", "b/c/d/e/f/g/h/i/j/k.html"}) {
    config::map_alias_path(cfg, path, mapped);
  }
  std::string content = "<a href=\"http://www.tavo.example.org/art/x.html\">\"http://www.tavo.example.org/";
  config::rewrite_links(cfg, content.data(), content.size());
  return 0;
}
