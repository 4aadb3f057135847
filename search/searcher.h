// searcher.h - the dictionary search as the server sees it: one query in, its result page out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_cache.h"

namespace article {
struct Token;
}

namespace search {

// Where a result page goes while it is written, piece by piece in order.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void append(std::string_view bytes) = 0;
};

// A page kept whole in a string.
class StringSink final : public PageSink {
 public:
  explicit StringSink(std::string& page) : page_(page) {}
  void append(std::string_view bytes) override { page_.append(bytes); }

 private:
  std::string& page_;
};

// Searches the dictionary that a file cache reads: its "index.ind" and its article files. One
// searcher serves one thread, one page at a time; any number of searchers share a cache.
class Searcher {
 public:
  explicit Searcher(platform::FileCache& files);
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;
  ~Searcher();

  // Writes the result page of `query` (a query string, normally beginning with "?") to `page`, with
  // `base_url` in its base element: the head, the matching articles with their words marked, the
  // tail. An empty query writes nothing; an empty pattern gives a page without articles; a page
  // whose index cannot be read, or that finds no memory for its work, ends after its head.
  void render_search_page(std::string_view query, std::string_view base_url, PageSink& page);

 private:
  platform::FileCache& files_;
  // The token buffer the articles are read through: large, so kept from one page to the next.
  std::unique_ptr<article::Token> token_;
};

}  // namespace search
