// request.cpp - request head parsing on plain bytes.
#include "http/request.h"

#include <cstring>

namespace http {

namespace {
// Host bytes are letters, digits and the punctuation of names, ports and bracketed IPv6 literals;
// any other byte makes find_host reject the whole value.
bool is_host_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':' || c == '[' || c == ']';
}

// The value of the first header line that starts with `name` (matched exactly), up to its line end.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name, bool ignore_case) {
  // The search starts after the first line feed, so the request line is never taken for a header;
  // each pass tries the line that begins just after a line feed.
  std::size_t line = head.find('\n');
  while (line != std::string_view::npos) {
    std::size_t start = line + 1;
    std::string_view rest = head.substr(start);
    if (rest.size() >= name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) {
        char a = rest[i];
        char b = name[i];
        // Only the head's bytes are folded to lower case, so with ignore_case the name must be
        // given in lower case to match.
        if (ignore_case && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        same = (a == b);
      }
      if (same) {
        std::string_view value = rest.substr(name.size());
        // The value ends at CR, LF or NUL; the three-byte view keeps the NUL in the set. With none
        // of them, the rest of the head is the value.
        std::size_t end = value.find_first_of(std::string_view("\r\n\0", 3));
        return value.substr(0, end);
      }
    }
    line = head.find('\n', start);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::size_t> find_head_end(std::string_view bytes) {
  std::size_t pos = bytes.find("\r\n\r\n");
  if (pos == std::string_view::npos) return std::nullopt;
  return pos + 4;
}

std::optional<std::string_view> find_host(std::string_view head) {
  std::optional<std::string_view> value = header_value(head, "Host: ", false);
  // An empty or overlong value gives nullopt, so every host returned meets base_url_for_host's
  // size precondition.
  if (!value || value->empty() || value->size() > MAX_HOST_LENGTH) return std::nullopt;
  for (char c : *value) {
    if (!is_host_byte(c)) return std::nullopt;
  }
  return value;
}

std::optional<std::size_t> find_content_length(std::string_view head) {
  std::optional<std::string_view> value = header_value(head, "content-length:", true);
  if (!value) return std::nullopt;
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
  std::size_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    // The check comes before each multiply: once the value passes 1000000000, one more digit gives
    // nullopt.
    if (n > 1000000000) return std::nullopt;  // far beyond any buffer: treat as unreadable
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

Method method_of(std::string_view request) {
  // "POST" needs no blank after it, unlike "GET ".
  if (request.starts_with("POST")) return Method::post;
  if (request.starts_with("GET ")) return Method::get;
  return Method::other;
}

std::string_view get_path(std::string_view request) {
  // Skips "GET "; only requests that method_of took for GET come here, so those four bytes are
  // present.
  std::string_view path = request.substr(4);
  std::size_t end = path.find_first_of(std::string_view(" \0\r\n", 4));
  return path.substr(0, end);
}

std::string_view skip_slashes(std::string_view path) {
  std::size_t first = path.find_first_not_of('/');
  // "///a/b" gives "a/b"; a path of slashes only gives an empty view.
  return first == std::string_view::npos ? std::string_view() : path.substr(first);
}

bool is_unsafe_path(std::string_view path) {
  // A ":" or ".." anywhere rejects the path, so "a..b.html" is refused too.
  return path.find(':') != std::string_view::npos || path.find("..") != std::string_view::npos;
}

}  // namespace http
