// page_base_url.cpp - the process-wide base URL under a lock of its own.
#include "http/page_base_url.h"

#include <cstring>
#include <mutex>

namespace http {

namespace {
std::mutex base_url_lock;
BaseUrl current;
}  // namespace

BaseUrl base_url_for_host(std::string_view host) {
  BaseUrl url;
  constexpr std::string_view scheme = "http://";
  if (scheme.size() + host.size() + 2 > BASE_URL_SIZE) return url;
  std::memcpy(url.text, scheme.data(), scheme.size());
  std::memcpy(url.text + scheme.size(), host.data(), host.size());
  url.size = scheme.size() + host.size();
  url.text[url.size++] = '/';
  url.text[url.size] = '\0';
  return url;
}

void set_page_base_url(const BaseUrl& url) {
  std::scoped_lock lock(base_url_lock);
  current = url;
}

BaseUrl page_base_url() {
  std::scoped_lock lock(base_url_lock);
  return current;
}

}  // namespace http
