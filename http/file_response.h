// file_response.h - answers a request with one file (or a result page), or with the 404 response.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "config/config_file.h"
#include "http/transport.h"

namespace http {

inline constexpr std::size_t CONTENT_TYPE_SIZE = 256;
inline constexpr std::string_view NOT_FOUND_RESPONSE =
    "HTTP/1.1 404 OK\nConnection: Keep-Alive\nContent-Length: 0\nContent-Type: text/html\n\n";

// The content type of a connection's last response: later responses whose name matches no rule of
// the table keep it. Starts empty.
struct ContentType {
  char text[CONTENT_TYPE_SIZE] = {};
};

bool send_not_found(Transport& transport);

// Serves the file at `path` (leading slashes removed) after alias mapping through `cfg`, relative to
// the data directory `data_dir_fd` (an alias's absolute target opens as it is): "index.html" for
// directory paths, 404 for what cannot be read as a regular file. Links in the content are rewritten
// as `cfg` says.
bool serve_file(Transport& transport, int data_dir_fd, std::string_view path, const config::Config& cfg,
                ContentType& type);

// Serves a result page that has just been written to `page` and removes its file at `page_path`.
// Result pages are not mapped through the aliases; their links are rewritten.
bool serve_result_page(Transport& transport, std::FILE* page, const char* page_path, const config::Config& cfg,
                       ContentType& type);

}  // namespace http
