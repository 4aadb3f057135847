// page_base_url.cpp - the base URL of the result pages under a lock of its own.
#include "http/page_base_url.h"

#include <cstring>
#include <mutex>

namespace http {

BaseUrl base_url_for_host(std::string_view host) {
  BaseUrl url;
  constexpr std::string_view scheme = BASE_URL_SCHEME;
  if (host.size() > MAX_HOST_LENGTH) return url;
  std::memcpy(url.text, scheme.data(), scheme.size());
  std::memcpy(url.text + scheme.size(), host.data(), host.size());
  url.size = scheme.size() + host.size();
  url.text[url.size++] = '/';
  url.text[url.size] = '\0';
  return url;
}

void BaseUrlStore::set(const BaseUrl& url) {
  std::scoped_lock lock(lock_);
  current_ = url;
}

BaseUrl BaseUrlStore::get() const {
  std::scoped_lock lock(lock_);
  return current_;
}

}  // namespace http
