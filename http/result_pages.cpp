// result_pages.cpp - the result pages of one server in its result page directory.
#include "http/result_pages.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/file.h"

namespace http {

namespace {
constexpr std::size_t RESULT_PAGE_PATH_SIZE = 256;
// A run of taken names this long means something else owns the directory: give up on the search.
constexpr int RESULT_PAGE_ATTEMPTS = 1000;
}  // namespace

bool ResultPages::write_and_remove(std::string_view page) {
  std::shared_lock<std::shared_mutex> page_may_exist(lock_);
  char path[RESULT_PAGE_PATH_SIZE];
  for (int attempt = 0; attempt < RESULT_PAGE_ATTEMPTS; ++attempt) {
    const unsigned n = counter_.fetch_add(1, std::memory_order_relaxed);
    const int len = std::snprintf(path, sizeof path, "%s/tmpeo%u.html", dir_.c_str(), n);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return false;
    switch (platform::write_new_file(path, page)) {
      case platform::WriteStatus::written: platform::remove_file(path); return true;
      case platform::WriteStatus::exists: continue;  // a number some other program took
      case platform::WriteStatus::failed: write_failure_.tell(dir_, errno); return false;
    }
  }
  return false;
}

}  // namespace http
