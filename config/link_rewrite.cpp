// link_rewrite.cpp - overwrites links to the online edition with the configured base.
#include "config/link_rewrite.h"

#include <cstring>

namespace config {

namespace {
// The replacement is built exactly as wide as the text it overwrites, or left empty; one equal to it
// would change nothing.
bool is_rewriting(std::string_view replacement) {
  return replacement.size() == online_base_url.size() && replacement != online_base_url;
}
}  // namespace

bool has_links_to_rewrite(const Config& cfg, std::string_view content) {
  return is_rewriting(cfg.link_replacement) && content.find(online_base_url) != std::string_view::npos;
}

void rewrite_links(const Config& cfg, char* content, std::size_t length) {
  std::string_view replacement(cfg.link_replacement);
  if (!is_rewriting(replacement)) return;

  std::string_view text(content, length);
  // The search goes on from the byte after each replacement: a link that the replacement forms with
  // the bytes after it is rewritten too.
  for (std::size_t pos = text.find(online_base_url); pos != std::string_view::npos;
       pos = text.find(online_base_url, pos + 1)) {
    std::memcpy(content + pos, replacement.data(), replacement.size());
  }
}

}  // namespace config
