// http_bytes.h - the exact bytes of the requests the black-box tests send and of the answers they expect.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// A GET of `path` with a Host header.
inline std::string get_request(const std::string& path, const std::string& host = "localhost") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// The head of a 200 response with a body of `length` bytes of `type`.
inline std::string ok_head(std::size_t length, const std::string& type = "text/html") {
  return "HTTP/1.1 200 OK\nConnection: Keep-Alive\nContent-Length: " + std::to_string(length) +
         "\nContent-Type: " + type + "\n\n";
}

// The whole 404 response (its reason phrase is the program's own).
inline const std::string NOT_FOUND =
    "HTTP/1.1 404 OK\nConnection: Keep-Alive\nContent-Length: 0\nContent-Type: text/html\n\n";

}  // namespace testsupport
