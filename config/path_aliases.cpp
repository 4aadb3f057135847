// path_aliases.cpp - maps request paths through the alias table.
#include "config/path_aliases.h"

#include <cstring>

namespace config {

namespace {

// Copies `bytes` to `out`; an empty view may carry no storage at all.
void put_bytes(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
}

}  // namespace

bool map_alias_path(const Config& cfg, std::string_view path, char (&mapped_out)[MAPPED_PATH_SIZE]) {
  bool aliased = false;
  return map_alias_path(cfg, path, mapped_out, aliased);
}

bool map_alias_path(const Config& cfg, std::string_view path, char (&mapped_out)[MAPPED_PATH_SIZE], bool& aliased) {
  aliased = false;
  // The received path is a C string: a NUL byte would end it.
  path = path.substr(0, path.find('\0'));
  if (path.size() >= MAPPED_PATH_SIZE) {
    mapped_out[0] = '\0';
    return false;
  }
  put_bytes(mapped_out, path);
  std::size_t length = path.size();
  mapped_out[length] = '\0';

  // Every matching slot applies, in slot order: each test looks at the path as rewritten so far,
  // each rewrite keeps the tail of the path as it was received.
  for (const AliasEntry& slot : cfg.alias_table) {
    if (!slot.in_use) break;
    const std::string& prefix = slot.prefix;
    if (length < prefix.size() || std::memcmp(mapped_out, prefix.data(), prefix.size()) != 0) continue;
    // An earlier slot may have made the path longer than the one received; then no tail is left.
    std::string_view tail = prefix.size() < path.size() ? path.substr(prefix.size()) : std::string_view();
    std::size_t new_length = slot.target.size() + tail.size();
    if (new_length >= MAPPED_PATH_SIZE) {
      mapped_out[0] = '\0';
      return false;
    }
    put_bytes(mapped_out, slot.target);
    put_bytes(mapped_out + slot.target.size(), tail);
    length = new_length;
    mapped_out[length] = '\0';
    aliased = true;
  }
  return true;
}

}  // namespace config
