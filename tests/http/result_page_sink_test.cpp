// Tests of a result page on its way out: kept in memory while small, streamed through its file when
// large, and sent from that file with every link rewritten as in a page held whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/link_rewrite.h"
#include "http/file_response.h"
#include "http/result_pages.h"
#include "support/files.h"
#include "support/scripted_transport.h"

namespace {

using http::ResultPageSink;
using testsupport::ScriptedTransport;
using testsupport::TempDir;

constexpr std::size_t SMALL = ResultPageSink::SMALL_PAGE_SIZE;

// The whole of the open file `fd`.
std::string read_all(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

// Bytes of `size` that differ from place to place, so that a piece out of place shows.
std::string bytes_of(std::size_t size, char seed) {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
  return s;
}

TEST(ResultPageSink, KeepsSmallPagesInMemoryAndStreamsLargeOnesThroughTheirFile) {
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
    ResultPageSink::Outcome want;
  };
  using Outcome = ResultPageSink::Outcome;
  const Case cases[] = {
      {"empty", {}, Outcome::small},
      {"a few pieces", {384, 20, 1000, 39}, Outcome::small},
      {"exactly the bound", {SMALL - 10, 10}, Outcome::small},
      {"one byte beyond", {SMALL - 10, 11}, Outcome::large},
      {"many small pieces", std::vector<std::size_t>(3000, 1000), Outcome::large},
      {"a piece larger than the bound", {100, 3 * SMALL + 5, 7}, Outcome::large},
      {"beyond the largest page", {900, 200}, Outcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    http::ResultPages pages(dir.path());
    std::string want;
    {
      const bool limited = c.want == Outcome::failed;
      ResultPageSink sink(pages, limited ? 1000 : http::MAX_BODY_SIZE);
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const std::string piece = bytes_of(c.pieces[i], static_cast<char>(i));
        sink.append(piece);
        want += piece;
      }
      const Outcome outcome = sink.finish();
      ASSERT_EQ(outcome, c.want);
      // No page keeps its name once it is written, whichever way it went.
      EXPECT_EQ(TempDir::list_dir(dir.path()), std::vector<std::string>{});
      if (outcome == Outcome::small) {
        EXPECT_TRUE(sink.memory() == want);
      } else if (outcome == Outcome::large) {
        EXPECT_EQ(sink.size(), want.size());
        EXPECT_TRUE(read_all(sink.file()) == want);
      }
    }
    EXPECT_EQ(TempDir::list_dir(dir.path()), std::vector<std::string>{});
  }
}

// A sink dropped before its page is finished, as when the request ends early, takes its file along.
TEST(ResultPageSink, AnUnfinishedLargePageLeavesNoFile) {
  TempDir dir;
  http::ResultPages pages(dir.path());
  {
    ResultPageSink sink(pages, http::MAX_BODY_SIZE);
    sink.append(bytes_of(SMALL + 1, 'x'));
    EXPECT_EQ(TempDir::list_dir(dir.path()).size(), 1u);
  }
  EXPECT_EQ(TempDir::list_dir(dir.path()), std::vector<std::string>{});
}

// A page of several buffers' worth, dense with links to the online edition at every distance from
// one another: served from its file in pieces, it is the same response, byte for byte, as the page
// held whole, whichever way the pieces cut the links.
TEST(ResultPageFile, RewritesLinksAcrossThePiecesItIsSentIn) {
  const std::string online(config::online_base_url);
  config::Config cfg;
  const std::string replacement = std::string(online.size() - 7, ' ') + "\"/loka/";
  ASSERT_EQ(replacement.size(), online.size());
  std::memcpy(cfg.link_replacement, replacement.data(), replacement.size());
  for (std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{7}, online.size() - 1, online.size()}) {
    SCOPED_TRACE(shift);
    std::string page(shift, '<');
    for (std::size_t gap = 0; page.size() < 900'000; gap = (gap + 1) % 11) page += online + std::string(gap, 'x');
    const std::size_t links = [&] {
      std::size_t n = 0;
      for (std::size_t pos = page.find(online); pos != std::string::npos; pos = page.find(online, pos + 1)) ++n;
      return n;
    }();

    std::string whole = page;
    ScriptedTransport from_memory(std::vector<std::string>{});
    http::ContentType type = "";
    ASSERT_TRUE(http::serve_result_page(from_memory, whole, cfg, type));

    TempDir dir;
    dir.write("page", page);
    const std::string path = dir.path() + "/page";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ScriptedTransport from_file(std::vector<std::string>{});
    http::ContentType file_type = "";
    EXPECT_TRUE(http::serve_result_page_file(from_file, fd, page.size(), cfg, file_type));
    ::close(fd);

    EXPECT_TRUE(from_file.sent == from_memory.sent);
    EXPECT_EQ(file_type, type);
    std::size_t rewritten = 0;
    for (std::size_t pos = 0; (pos = from_file.sent.find(replacement, pos)) != std::string::npos; ++pos) ++rewritten;
    EXPECT_EQ(rewritten, links);
    EXPECT_EQ(from_file.sent.find(online), std::string::npos);
  }
}

}  // namespace
