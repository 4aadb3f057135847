// page_base_url.h - the base URL written into result pages: the last well-formed Host seen.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

namespace http {

inline constexpr std::size_t BASE_URL_SIZE = 256;
inline constexpr std::string_view BASE_URL_SCHEME = "http://";
// The longest Host value that still fits "http://" host "/" and the terminator in a base URL.
inline constexpr std::size_t MAX_HOST_LENGTH = BASE_URL_SIZE - BASE_URL_SCHEME.size() - 2;

struct BaseUrl {
  char text[BASE_URL_SIZE] = {};
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }
};

// Formats "http://%s/" with `host`. REQUIRES: host fits (see MAX_HOST_LENGTH).
BaseUrl base_url_for_host(std::string_view host);

// The base URL of the result pages: the last well-formed Host seen on any connection. Thread-safe;
// each read and write handles the whole string, the last writer wins.
class BaseUrlStore {
 public:
  explicit BaseUrlStore(const BaseUrl& initial) : current_(initial) {}
  void set(const BaseUrl& url);
  BaseUrl get() const;

 private:
  mutable std::mutex lock_;
  BaseUrl current_;  // guarded by lock_
};

}  // namespace http
