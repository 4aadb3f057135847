// request.h - reads the parts of a request head that the server uses: method, path, Host, body length.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/page_base_url.h"

namespace http {

// The offset just past the "\r\n\r\n" that ends the head, or nullopt when it has not arrived.
std::optional<std::size_t> find_head_end(std::string_view bytes);

// The value of the Host header in `head` when it is a well-formed host[:port] (letters, digits, ".",
// "-", ":", "[", "]", at most MAX_HOST_LENGTH bytes); nullopt when absent or malformed.
std::optional<std::string_view> find_host(std::string_view head);

// The value of a Content-Length header in `head`, when there is one that reads as a number.
std::optional<std::size_t> find_content_length(std::string_view head);

enum class Method { get, post, other };
Method method_of(std::string_view request);

// The path of a GET request: the bytes after "GET " up to the next blank, NUL or line end.
std::string_view get_path(std::string_view request);

// The path without its leading slashes.
std::string_view skip_slashes(std::string_view path);

// True for a file path that may not be served: it holds ":" or "..".
bool is_unsafe_path(std::string_view path);

}  // namespace http
