// link_rewrite.h - points links to the online edition at the configured base, keeping the length.
#pragma once

#include <cstddef>
#include <string_view>

#include "config/config_file.h"

namespace config {

// A double quote followed by the online edition's address: links in the article files begin with it.
inline constexpr std::string_view online_base_url = "\"http://www.tavo.example.org/";

// Overwrites every occurrence of online_base_url in the `length` bytes at `content` with the
// link_replacement of `cfg`. The length never changes.
void rewrite_links(const Config& cfg, char* content, std::size_t length);

// Whether rewrite_links would change `content`.
bool has_links_to_rewrite(const Config& cfg, std::string_view content);

}  // namespace config
