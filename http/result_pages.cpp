// result_pages.cpp - the result pages of one server in its result page directory.
#include "http/result_pages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "platform/file.h"

namespace http {

namespace {
// Names are tried one after the other this many times before the directory is asked which are
// taken; after that many looks, something is taking names as fast as they are seen: the search gives
// up. A run of names that a crash left, however long, costs one look.
constexpr int NUMBERS_PER_LOOK = 16;
constexpr int LOOKS = 8;
// Pages older than this are left from an earlier run: a live page exists for milliseconds.
constexpr std::int64_t STALE_PAGE_AGE_SECONDS = 60;
// Most result pages fit in this without growing.
constexpr std::size_t RESULT_PAGE_RESERVE = 16 * 1024;

constexpr std::string_view PAGE_NAME_START = "tmpeo";
constexpr std::string_view PAGE_NAME_END = ".html";

// The number of a result page's file name, exactly as "tmpeo%u.html" writes it; nullopt for any
// other name.
std::optional<unsigned> page_number(std::string_view name) {
  if (!name.starts_with(PAGE_NAME_START) || !name.ends_with(PAGE_NAME_END)) return std::nullopt;
  const std::string_view digits =
      name.substr(PAGE_NAME_START.size(), name.size() - PAGE_NAME_START.size() - PAGE_NAME_END.size());
  if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > std::numeric_limits<unsigned>::max()) return std::nullopt;
  return static_cast<unsigned>(n);
}
}  // namespace

void ResultPages::remove_stale_pages() {
  std::vector<platform::DirEntry> entries;
  if (!platform::list_directory(dir_.c_str(), entries)) return;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.own_regular_file || entry.age_seconds < STALE_PAGE_AGE_SECONDS || !page_number(entry.name)) continue;
    platform::remove_file((dir_ + "/" + entry.name).c_str());
  }
}

platform::UniqueFd ResultPages::create_page(char (&path)[PATH_SIZE]) {
  for (int look = 0; look < LOOKS; ++look) {
    for (int attempt = 0; attempt < NUMBERS_PER_LOOK; ++attempt) {
      const unsigned n = counter_.fetch_add(1, std::memory_order_relaxed);
      const int len = std::snprintf(path, sizeof path, "%s/tmpeo%u.html", dir_.c_str(), n);
      if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return platform::UniqueFd();
      platform::CreateStatus status = platform::CreateStatus::failed;
      platform::UniqueFd fd = platform::create_new_file(path, status);
      if (status == platform::CreateStatus::failed) write_failure_.tell(dir_, errno);
      if (status != platform::CreateStatus::exists) return fd;  // else a number some other program took
    }
    skip_taken_numbers();
  }
  return platform::UniqueFd();
}

void ResultPages::skip_taken_numbers() {
  std::vector<platform::DirEntry> entries;
  if (!platform::list_directory(dir_.c_str(), entries)) return;
  std::vector<unsigned> taken;
  for (const platform::DirEntry& entry : entries) {
    if (std::optional<unsigned> n = page_number(entry.name)) taken.push_back(*n);
  }
  std::sort(taken.begin(), taken.end());
  unsigned seen = counter_.load(std::memory_order_relaxed);
  unsigned next = seen;
  // Ends within one more step than there are taken numbers, wrapping past the largest.
  while (std::binary_search(taken.begin(), taken.end(), next)) ++next;
  // A thread that moved the counter meanwhile knows better.
  counter_.compare_exchange_strong(seen, next, std::memory_order_relaxed);
}

bool ResultPages::write_and_remove(std::string_view page) {
  std::shared_lock<std::shared_mutex> page_may_exist(lock_);
  char path[PATH_SIZE];
  platform::UniqueFd fd = create_page(path);
  if (!fd.valid()) return false;
  const bool written = platform::write_all(fd.get(), page);
  if (!written) write_failure_.tell(dir_, errno);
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
  if (failed_ || add(bytes)) return;
  // No memory, no file, no room on the disk, a page too large to send, or a stop: the page is lost,
  // and the search with it. Its file goes at once, and with it what a stop waits for.
  failed_ = true;
  remove_file();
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
  if (pages_.closing_.load(std::memory_order_relaxed)) return false;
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
