// result_pages.cpp - the result pages of one server in its result page directory.
#include "http/result_pages.h"

#include <cstdio>
#include <new>

#include "platform/file.h"

namespace http {

namespace {
// A run of taken names this long means something else owns the directory: give up on the search.
constexpr int RESULT_PAGE_ATTEMPTS = 1000;
// Most result pages fit in this without growing.
constexpr std::size_t RESULT_PAGE_RESERVE = 16 * 1024;
}  // namespace

platform::UniqueFd ResultPages::create_page(char (&path)[PATH_SIZE]) {
  for (int attempt = 0; attempt < RESULT_PAGE_ATTEMPTS; ++attempt) {
    const unsigned n = counter_.fetch_add(1, std::memory_order_relaxed);
    const int len = std::snprintf(path, sizeof path, "%s/tmpeo%u.html", dir_.c_str(), n);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return platform::UniqueFd();
    platform::CreateStatus status = platform::CreateStatus::failed;
    platform::UniqueFd fd = platform::create_new_file(path, status);
    if (status != platform::CreateStatus::exists) return fd;  // else a number some other program took
  }
  return platform::UniqueFd();
}

bool ResultPages::write_and_remove(std::string_view page) {
  std::shared_lock<std::shared_mutex> page_may_exist(lock_);
  char path[PATH_SIZE];
  platform::UniqueFd fd = create_page(path);
  if (!fd.valid()) return false;
  const bool written = platform::write_all(fd.get(), page);
  platform::remove_file(path);
  return written;
}

ResultPageSink::ResultPageSink(ResultPages& pages, std::uint64_t max_size)
    : pages_(pages), max_size_(max_size), page_may_exist_(pages.lock_, std::defer_lock) {
  try {
    buffer_.reserve(RESULT_PAGE_RESERVE);
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
}

ResultPageSink::~ResultPageSink() { remove_file(); }

void ResultPageSink::append(std::string_view bytes) {
  // No memory, no file, no room on the disk, or a page too large to send: the page is lost, and the
  // search with it.
  if (!failed_) failed_ = !add(bytes);
}

bool ResultPageSink::add(std::string_view bytes) {
  if (bytes.size() > max_size_ - size()) return false;
  if (buffer_.size() + bytes.size() > SMALL_PAGE_SIZE) {
    // The page goes on in its file; the buffer keeps what comes between two writes.
    if (!file_.valid() && !start_file()) return false;
    if (!flush()) return false;
    if (bytes.size() > SMALL_PAGE_SIZE) {
      if (!platform::write_all(file_.get(), bytes)) return false;
      written_ += bytes.size();
      return true;
    }
  }
  try {
    buffer_.append(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

ResultPageSink::Outcome ResultPageSink::finish() {
  if (!failed_ && !file_.valid()) return pages_.write_and_remove(buffer_) ? Outcome::small : Outcome::failed;
  if (failed_ || !flush()) {
    remove_file();
    return Outcome::failed;
  }
  // The page is read through its descriptor from here on: its name goes now rather than after the
  // send, so that a slow client holds no page in the directory and no stop waits for it.
  platform::remove_file(path_);
  page_may_exist_.unlock();
  return Outcome::large;
}

bool ResultPageSink::start_file() {
  page_may_exist_.lock();
  file_ = pages_.create_page(path_);
  if (!file_.valid()) {
    page_may_exist_.unlock();
    return false;
  }
  try {
    // Once, so that the buffer never grows again while the page is written.
    buffer_.reserve(SMALL_PAGE_SIZE);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ResultPageSink::flush() {
  if (!platform::write_all(file_.get(), buffer_)) return false;
  written_ += buffer_.size();
  buffer_.clear();
  return true;
}

void ResultPageSink::remove_file() {
  if (!page_may_exist_.owns_lock()) return;
  platform::remove_file(path_);
  file_.reset();
  page_may_exist_.unlock();
}

}  // namespace http
