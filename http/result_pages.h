// result_pages.h - the result pages of one server in its result page directory: numbered, written once,
// removed again, and never left behind at a stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "http/write_failure_notice.h"
#include "platform/unique_fd.h"
#include "search/searcher.h"

namespace http {

class ResultPages {
 public:
  static constexpr std::size_t PATH_SIZE = 256;

  explicit ResultPages(std::string dir) : dir_(std::move(dir)) {}
  ResultPages(const ResultPages&) = delete;
  ResultPages& operator=(const ResultPages&) = delete;

  const std::string& dir() const { return dir_; }

  // Removes the result pages that a run which could not clean up (a crash, a kill) left behind:
  // files of this user named as pages and unchanged for a minute. A page being written lives for
  // milliseconds; a younger one may be another copy's that shares the directory, and stays.
  void remove_stale_pages();

  // Writes `page` as a file "tmpeoN.html" of the directory under the next number no other file
  // holds, as the record of the search, and removes it again. False when no page can be written
  // there: the search is then answered as not found.
  bool write_and_remove(std::string_view page);

  // Called once, by the thread that ends the process: waits for the pages being written to be
  // removed and lets no other begin, so that the program never leaves one behind. A large page being
  // written gives up at its next write rather than keep the stop waiting.
  void close() {
    closing_.store(true, std::memory_order_relaxed);
    lock_.lock();
  }

 private:
  friend class ResultPageSink;

  // Creates the file of the next free number, its name in `path`. REQUIRES: the caller holds lock_
  // shared until the file is removed. Invalid when no page can be written there.
  platform::UniqueFd create_page(char (&path)[PATH_SIZE]);
  // Moves the counter past the run of taken page numbers that begins at its value.
  void skip_taken_numbers();

  std::string dir_;
  std::atomic<unsigned> counter_{0};
  // Held shared by each page from its writing to its removal; taken for good by close().
  std::shared_mutex lock_;
  WriteFailureNotice write_failure_;
  std::atomic<bool> closing_{false};
};

// One search's result page while it is written: in memory as long as it is small, and beyond that
// streamed into its file in the result page directory, so that a search holds at most
// SMALL_PAGE_SIZE of its page in memory however many articles it copies.
class ResultPageSink final : public search::PageSink {
 public:
  // Pages up to this size are kept whole in memory; larger ones are written out as they come.
  static constexpr std::size_t SMALL_PAGE_SIZE = 1 << 20;

  // A page that grows beyond `max_size` bytes is not written further: it could not be sent.
  ResultPageSink(ResultPages& pages, std::uint64_t max_size);
  ResultPageSink(const ResultPageSink&) = delete;
  ResultPageSink& operator=(const ResultPageSink&) = delete;
  ~ResultPageSink() override;

  void append(std::string_view bytes) override;

  enum class Outcome {
    small,   // the page is memory(); its file has been written and removed
    large,   // the page is the open file(), of size() bytes; its name has been removed
    failed,  // the page could not be written whole (memory, the directory, a limit, its size): no page
  };
  // Ends the writing. Called once, after the last append.
  Outcome finish();

  // The small page, writable for the rewriting of its links.
  std::string& memory() { return buffer_; }
  // The large page: readable from its start whatever was written last.
  int file() const { return file_.get(); }
  std::uint64_t size() const { return written_ + buffer_.size(); }

 private:
  // The steps of append: false when the page cannot be had.
  bool add(std::string_view bytes);
  bool start_file();
  bool flush();
  void remove_file();

  ResultPages& pages_;
  const std::uint64_t max_size_;
  // The small page whole; once there is a file, what has not yet been written to it.
  std::string buffer_;
  std::uint64_t written_ = 0;  // bytes already in the file
  bool failed_ = false;
  std::shared_lock<std::shared_mutex> page_may_exist_;  // held while the file has its name
  platform::UniqueFd file_;
  char path_[ResultPages::PATH_SIZE] = "";
};

}  // namespace http
