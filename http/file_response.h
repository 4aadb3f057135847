// file_response.h - answers a request with one file (or a result page), or with the 404 response.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "http/transport.h"
#include "platform/file_cache.h"

namespace http {

inline constexpr std::string_view NOT_FOUND_RESPONSE =
    "HTTP/1.1 404 OK\nConnection: Keep-Alive\nContent-Length: 0\nContent-Type: text/html\n\n";

// Content-Length is written as a signed 32-bit decimal ("%d"): no body is longer than this.
inline constexpr std::uint64_t MAX_BODY_SIZE = INT_MAX;

// The content type of a connection's last response, one of the table's: later responses whose name
// matches no rule of the table keep it. Starts empty.
using ContentType = std::string_view;

bool send_not_found(Transport& transport);

// Serves the file at `path` (leading slashes removed) after alias mapping through `cfg`, from the data
// directory that `files` holds (an alias's absolute target opens as it is): "index.html" for
// directory paths, 404 for what cannot be read as a regular file, and for a path that no alias maps
// and that leads out of the data directory through a symbolic link. Links in the content are
// rewritten as `cfg` says.
bool serve_file(Transport& transport, platform::FileCache& files, std::string_view path, const config::Config& cfg,
                ContentType& type);

// Serves the result page `page` (a file "tmpeoN.html", so text/html) after rewriting its links in
// place. Result pages are not mapped through the aliases.
bool serve_result_page(Transport& transport, std::string& page, const config::Config& cfg, ContentType& type);

// Serves the result page held in the open file `fd`, of `size` bytes, a piece at a time, rewriting
// its links as it goes: the page is never in memory whole. False also when the file cannot be read
// to its end once its header has gone: the connection can then only end.
bool serve_result_page_file(Transport& transport, int fd, std::uint64_t size, const config::Config& cfg,
                            ContentType& type);

}  // namespace http
