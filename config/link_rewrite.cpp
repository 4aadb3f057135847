// link_rewrite.cpp - overwrites links to the online edition with the configured base.
#include "config/link_rewrite.h"

#include <cstring>

namespace config {

void rewrite_links(const Config& cfg, char* content, std::size_t length) {
  std::string_view replacement(cfg.link_replacement);
  // The replacement is built exactly as wide as the text it overwrites, or left empty.
  // One equal to it would be found again at the same place for ever.
  if (replacement.size() != online_base_url.size() || replacement == online_base_url) return;

  std::string_view text(content, length);
  std::size_t pos = 0;
  while ((pos = text.find(online_base_url, pos)) != std::string_view::npos) {
    std::memcpy(content + pos, replacement.data(), replacement.size());
  }
}

}  // namespace config
