// Black-box tests of the server under the limits of its process: an address space too small for a
// result page, a file size limit below a page's size, files as large as the header can announce. One
// search never costs the others their server.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "search/searcher.h"
#include "support/http_bytes.h"
#include "support/server.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVOS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVOS_TEST_SANITIZED 1
#endif
#endif

namespace {

using testsupport::Client;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

using testsupport::get_request;
using testsupport::NOT_FOUND;
using testsupport::ok_head;

constexpr std::string_view PAGE_TAIL = "<hr size=\"6\" />\n</div>\n</body>\n</html>\n";
constexpr std::string_view SEPARATOR = "\n<hr />\n";

std::string describe(const Response& r) { return r.head + r.body.substr(0, 300); }

// The head of every result page asked for with the Host "localhost", as the search writes it.
std::string page_head(TempDir& data) {
  std::string page;
  search::StringSink sink(page);
  search::Searcher(data.files()).render_search_page("?s=", "http://localhost/", sink);
  return page.substr(0, page.size() - PAGE_TAIL.size());
}

// Lines of words that no search of these tests matches, without any markup: an article copies them
// as they are.
std::string plain_text(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "lorem ipsum dolor " + std::to_string(i) + " sit amet\n";
  text.resize(size - 1);
  return text + "\n";
}

// The bytes a response should carry, given as pieces, compared with the bytes as they arrive: a
// response far larger than this process should hold is checked whole without being kept.
class ExpectedBytes {
 public:
  explicit ExpectedBytes(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {
    for (std::string_view piece : pieces_) size_ += piece.size();
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t seen() const { return seen_; }
  // The offset of the first byte that differed, or of the first byte beyond the expected ones.
  std::optional<std::uint64_t> first_difference() const { return first_difference_; }

  void feed(std::string_view bytes) {
    while (!bytes.empty() && !first_difference_) {
      if (piece_ == pieces_.size()) {
        first_difference_ = seen_;
        return;
      }
      const std::string_view want = pieces_[piece_].substr(offset_);
      const std::size_t n = std::min(want.size(), bytes.size());
      const auto [a, b] = std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), want.begin());
      if (a != bytes.begin() + static_cast<std::ptrdiff_t>(n)) {
        first_difference_ = seen_ + static_cast<std::uint64_t>(a - bytes.begin());
        return;
      }
      seen_ += n;
      offset_ += n;
      bytes.remove_prefix(n);
      if (offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
      }
    }
  }

 private:
  std::vector<std::string_view> pieces_;
  std::uint64_t size_ = 0;
  std::uint64_t seen_ = 0;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
  std::optional<std::uint64_t> first_difference_;
};

// Reads one response to its head; the bytes of the body that came with it are left in `rest`. ""
// when no whole head came in time or the server ended first.
std::string read_head(Client& client, Server& server, std::string& rest, std::chrono::seconds timeout) {
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string bytes = client.read_some(64 * 1024, 1s);
    if (bytes.empty() && !server.running()) break;
    head += bytes;
    if (std::size_t end = head.find("\n\n"); end != std::string::npos) {
      rest = head.substr(end + 2);
      return head.substr(0, end + 2);
    }
  }
  return "";
}

// Streams `length` bytes of a body into `expected`, of which `rest` came with the head, within
// `timeout`. The count of bytes that came.
std::uint64_t read_body(Client& client, const std::string& rest, std::uint64_t length, ExpectedBytes& expected,
                        std::chrono::seconds timeout) {
  std::uint64_t got = rest.size();
  expected.feed(rest);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got < length && std::chrono::steady_clock::now() < deadline) {
    const std::string bytes =
        client.read_some(static_cast<std::size_t>(std::min<std::uint64_t>(length - got, 1 << 20)), 10s);
    if (bytes.empty()) break;
    got += bytes.size();
    expected.feed(bytes);
  }
  return got;
}

// A search whose page is about 1.2 GB: an article file of 3 MB without an end, named at 400 offsets.
// Under an address space of 1 GB the page cannot be held whole; it arrives whole all the same, and the
// server keeps little of it in memory at any time.
TEST(ResultPageSize, APageBeyondTheAddressSpaceArrivesWholeByteForByte) {
#ifdef TAVOS_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address space of 1 GB";
#endif
  constexpr int OFFSETS = 400;
  constexpr std::size_t ARTICLE_FILE_SIZE = 3 << 20;
  TempDir data;
  const std::string text = plain_text(ARTICLE_FILE_SIZE);
  data.write("art.html", text);
  std::vector<std::string> references;
  for (int offset = 1; offset <= OFFSETS; ++offset) references.push_back("1art" + std::to_string(offset));
  std::string index = "big";
  for (const std::string& reference : references) index += " " + reference;
  data.write("index.ind", index + "\n");
  data.write("a.html", "<p>a</p>");
  const std::string head = page_head(data);

  // The page holds the articles in the byte order of their references, each from its offset to the
  // end of the file, each followed by the separator.
  std::sort(references.begin(), references.end());
  std::vector<std::string_view> pieces{head};
  for (const std::string& reference : references) {
    pieces.push_back(std::string_view(text).substr(std::stoul(reference.substr(4))));
    pieces.push_back(SEPARATOR);
  }
  pieces.push_back(PAGE_TAIL);
  ExpectedBytes expected(pieces);
  ASSERT_GT(expected.size(), 1'100'000'000u);

  Server server(data.path());
  Server::Options options;
  options.rlimits = {{RLIMIT_AS, 1ull << 30}};
  ASSERT_TRUE(server.start(options)) << server.log();
  Client client(server.port());
  ASSERT_TRUE(client.send(get_request("/?s=big&v=on&p=on")));
  std::string rest;
  const std::string response_head = read_head(client, server, rest, 180s);
  ASSERT_EQ(response_head, ok_head(expected.size(), "text/html"))
      << "exit status " << server.wait_exit(0ms).value_or(0) << "\n"
      << server.log();
  const std::uint64_t got = read_body(client, rest, expected.size(), expected, 180s);
  EXPECT_EQ(got, expected.size());
  EXPECT_EQ(expected.first_difference(), std::nullopt);
  EXPECT_EQ(expected.seen(), expected.size());

  const long peak_kb = server.status_value("VmHWM");
  std::cout << "peak resident memory while serving a page of " << expected.size() << " bytes: " << peak_kb << " kB\n";
  RecordProperty("server_peak_rss_kb", static_cast<int>(peak_kb));
  // Far below the page: its bytes pass through the server, they do not gather in it.
  EXPECT_LT(peak_kb, 100 * 1024);
  // The connection, and the server, serve on; the page is gone from TEMP.
  ASSERT_TRUE(client.send(get_request("/a.html")));
  EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
  EXPECT_TRUE(TempDir::list_dir(server.temp_dir()).empty());
  EXPECT_TRUE(server.running()) << server.log();
}

// Under a file size limit of 2 KB a result page that does not fit cannot be written: its search gets
// the 404 answer, no part of it stays in TEMP, and the server serves on. Smaller pages are served.
TEST(FileSizeLimit, APageBeyondItGetsNotFoundAndTheServerServesOn) {
  TempDir data;
  std::string articles;
  std::string index;
  const std::pair<std::string, std::size_t> words[] = {{"alfa", 10}, {"beta", 5000}, {"gamo", 2 << 20}};
  for (const auto& [word, size] : words) {
    index += word + " 1art" + std::to_string(articles.size()) + "\n";
    articles += "<dl><dt>" + word + "</dt><dd>" + plain_text(size) + "</dd></dl>\n";
  }
  data.write("art.html", articles);
  data.write("index.ind", index);
  data.write("a.html", "<p>a</p>");
  Server server(data.path());
  Server::Options options;
  options.rlimits = {{RLIMIT_FSIZE, 2048}};
  ASSERT_TRUE(server.start(options)) << server.log();

  Client client(server.port());
  struct Case {
    const char* word;
    bool fits;
  };
  const Case cases[] = {{"alfa", true}, {"beta", false}, {"gamo", false}, {"alfa", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(client.send(get_request(std::string("/?s=") + c.word + "&v=on&p=on")));
    const Response r = client.read_response();
    if (c.fits) {
      EXPECT_TRUE(r.status == 200 && r.body.ends_with(std::string(PAGE_TAIL)) &&
                  r.body.find("<dl>") != std::string::npos)
          << describe(r);
    } else {
      EXPECT_EQ(describe(r), NOT_FOUND);
    }
    ASSERT_TRUE(server.running()) << "exit status " << server.wait_exit(0ms).value_or(0) << "\n" << server.log();
    EXPECT_EQ(TempDir::list_dir(server.temp_dir()), std::vector<std::string>{});
  }
  ASSERT_TRUE(client.send(get_request("/a.html")));
  EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
}

// The longest body the header's "%d" can announce is served; one byte more gets the 404 answer. The
// files are sparse, and only the head of the long answer is read.
TEST(FileSizes, TheLongestLengthTheHeaderCanSayIsServedAndNoLonger) {
  TempDir data;
  data.write("max.html", "");
  data.write("over.html", "");
  ASSERT_EQ(::truncate((data.path() + "/max.html").c_str(), INT_MAX), 0);
  ASSERT_EQ(::truncate((data.path() + "/over.html").c_str(), off_t{INT_MAX} + 1), 0);
  data.write("a.html", "<p>a</p>");
  Server server(data.path());
  ASSERT_TRUE(server.start());
  {
    Client client(server.port());
    ASSERT_TRUE(client.send(get_request("/max.html")));
    std::string rest;
    EXPECT_EQ(read_head(client, server, rest, 30s), ok_head(INT_MAX, "text/html"));
    client.reset();
  }
  Client client(server.port());
  ASSERT_TRUE(client.send(get_request("/over.html")));
  EXPECT_EQ(describe(client.read_response()), NOT_FOUND);
  ASSERT_TRUE(client.send(get_request("/a.html")));
  EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
  EXPECT_TRUE(server.running()) << server.log();
}

}  // namespace
