// The request head read on plain bytes: the Host the result pages name, the length of a POST body,
// and the paths that may not be served.
#include "http/request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// Wraps header lines between a fixed request line and the blank line that ends the head; each line
// passed in carries its own line ending. Example: head_with("Host: x\r\n") gives "GET /?s=a
// HTTP/1.1\r\nHost: x\r\n\r\n".
std::string head_with(const std::string& lines) { return "GET /?s=a HTTP/1.1\r\n" + lines + "\r\n"; }

TEST(FindHost, TakesAWellFormedHostAndNothingElse) {
  // A Host of exactly MAX_HOST_LENGTH bytes is accepted; the case "one byte too long" appends one
  // more 'h', so the bound is checked from both sides.
  const std::string longest(http::MAX_HOST_LENGTH, 'h');
  struct Case {
    const char* name;
    std::string head;
    // std::nullopt where find_host must give no Host at all, not an empty one.
    std::optional<std::string> want;
  };
  // The NUL case is built with the s suffix so that the NUL and "bad" stay in the std::string; a
  // plain literal would end at the NUL and test nothing.
  const Case cases[] = {
      {"name", head_with("Host: example.org\r\n"), "example.org"},
      {"name and port", head_with("Host: localhost:9999\r\n"), "localhost:9999"},
      {"IPv6 address", head_with("Host: [::1]:9999\r\n"), "[::1]:9999"},
      {"among other headers", head_with("Accept: */*\r\nHost: a-b.c\r\nX: y\r\n"), "a-b.c"},
      {"lines ending in LF alone", "GET / HTTP/1.1\nHost: lf.org\n\n", "lf.org"},
      {"the first of two", head_with("Host: one\r\nHost: two\r\n"), "one"},
      {"the longest that fits", head_with("Host: " + longest + "\r\n"), longest},
      {"absent", head_with("Accept: */*\r\n"), std::nullopt},
      {"empty", head_with("Host: \r\n"), std::nullopt},
      {"without the blank", head_with("Host:example.org\r\n"), std::nullopt},
      {"in lower case", head_with("host: example.org\r\n"), std::nullopt},
      {"one byte too long", head_with("Host: " + longest + "h\r\n"), std::nullopt},
      {"a blank inside", head_with("Host: a b\r\n"), std::nullopt},
      {"markup", head_with("Host: x\"/><script>\r\n"), std::nullopt},
      {"a slash", head_with("Host: a/b\r\n"), std::nullopt},
      {"a NUL ends it", head_with("Host: ok\0bad\r\n"s), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // find_host gives a view into c.head, which outlives it within each pass of the loop.
    const std::optional<std::string_view> host = http::find_host(c.head);
    // Converting the view to an owned string lets EXPECT_EQ compare it with want and print both on
    // failure.
    EXPECT_EQ(host ? std::optional<std::string>(*host) : std::nullopt, c.want);
  }
}

TEST(FindContentLength, ReadsTheFirstLengthThatIsANumber) {
  struct Case {
    const char* name;
    std::string head;
    // std::nullopt where the first Content-Length is absent, empty, negative, not a number, or
    // beyond what a size_t holds.
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"plain", "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 11},
      {"zero", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0},
      {"any case", "POST / HTTP/1.1\r\nCONTENT-LENGTH: 5\r\n\r\n", 5},
      {"lower case", "POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\n", 5},
      {"no blank", "POST / HTTP/1.1\r\nContent-Length:7\r\n\r\n", 7},
      {"blanks and tabs", "POST / HTTP/1.1\r\nContent-Length: \t 42\r\n\r\n", 42},
      {"digits then other bytes", "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 12},
      {"the first of two", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\n", 3},
      {"LF alone", "POST / HTTP/1.1\nContent-Length: 9\n\n", 9},
      {"absent", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", std::nullopt},
      {"empty", "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", std::nullopt},
      {"negative", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", std::nullopt},
      {"not a number", "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", std::nullopt},
      {"more digits than any size holds", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       std::nullopt},
      {"only in the request line", "POST /Content-Length:5 HTTP/1.1\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http::find_content_length(c.head), c.want);
  }
}

TEST(IsUnsafePath, RefusesColonsAndDoubleDots) {
  struct Case {
    std::string path;  // as it stands after the leading slashes
    bool want;
  };
  // These cases refuse any ':' and any "..", even inside a name such as "a..b", while "." alone,
  // dotted names and the empty path pass.
  const Case cases[] = {
      {"a.html", false},
      {"art/kat.html", false},
      {"", false},
      {".", false},
      {".hidden/x.html", false},
      {"a.b.c/d", false},
      {"%2e%2e/secret", false},  // escapes in paths are never decoded: this is a name like any other
      {"../secret", true},
      {"art/../../secret", true},
      {"..", true},
      {"a..b", true},
      {"c:/windows", true},
      {"a:b", true},
      {":", true},
      {"a/..\0/b"s, true},
  };
  // In "a/..\0/b"s the ".." comes before the NUL, so the path is refused wherever the check stops.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(http::is_unsafe_path(c.path), c.want);
  }
}

}  // namespace
