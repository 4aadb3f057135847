// result_pages.h - the result pages of one server in its result page directory: numbered, written once,
// removed again, and never left behind at a stop.
#pragma once

#include <atomic>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "http/write_failure_notice.h"

namespace http {

class ResultPages {
 public:
  explicit ResultPages(std::string dir) : dir_(std::move(dir)) {}
  ResultPages(const ResultPages&) = delete;
  ResultPages& operator=(const ResultPages&) = delete;

  const std::string& dir() const { return dir_; }

  // Writes `page` as a file "tmpeoN.html" of the directory under the next number no other file
  // holds, as the record of the search, and removes it again. False when no page can be written
  // there: the search is then answered as not found.
  bool write_and_remove(std::string_view page);

  // Called once, by the thread that ends the process: waits for the pages being written to be
  // removed and lets no other begin, so that the program never leaves one behind.
  void close() { lock_.lock(); }

 private:
  std::string dir_;
  std::atomic<unsigned> counter_{0};
  // Held shared by each page from its writing to its removal; taken for good by close().
  std::shared_mutex lock_;
  WriteFailureNotice write_failure_;
};

}  // namespace http
