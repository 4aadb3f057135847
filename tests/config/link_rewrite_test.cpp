// link_rewrite_test.cpp - links to the online edition overwritten in place with the configured base.
#include "config/link_rewrite.h"

#include <string>

#include <gtest/gtest.h>

#include "config_text.h"

namespace {

using configtest::parse_text;

const std::string ONLINE(config::online_base_url);

TEST(RewriteLinks, OverwritesEveryOccurrenceKeepingTheLength) {
  const std::size_t width = ONLINE.size();
  const std::string d = std::string(width - 4, ' ') + "\"/d/";
  struct Case {
    std::string name;
    std::string config;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"one link", "/d\n", "<a href=" + ONLINE + "art/x.html\">", "<a href=" + d + "art/x.html\">"},
      {"two links", "/d\n", "x" + ONLINE + "a\">" + ONLINE + "b\">", "x" + d + "a\">" + d + "b\">"},
      {"adjacent links", "/d\n", ONLINE + ONLINE, d + d},
      {"link at the very end", "/d\n", "<a href=" + ONLINE, "<a href=" + d},
      {"cut-off link", "/d\n", ONLINE.substr(0, width - 1), ONLINE.substr(0, width - 1)},
      {"unquoted address", "/d\n", ONLINE.substr(1) + "x", ONLINE.substr(1) + "x"},
      {"after NUL bytes", "/d\n", std::string("\0\0", 2) + ONLINE, std::string("\0\0", 2) + d},
      {"no base", "a=b\n", ONLINE + "x", ONLINE + "x"},
      {"base equal to the online base", "http://www.tavo.example.org/\n", ONLINE + "x", ONLINE + "x"},
      {"base too long", "http://www.tavo.example.nett/\n", ONLINE + "x", ONLINE + "x"},
      {"base filling the width", "http://www.tavo.example.net/\n", ONLINE + "x", "\"http://www.tavo.example.net/x"},
      // The search goes on from the start of the replaced text, so a link that the replacement
      // completes with the bytes after it is rewritten as well.
      {"link formed by a replacement", "http:/\n", ONLINE + ONLINE.substr(7),
       std::string(2 * (width - 7), ' ') + "\"http:/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = parse_text(c.config);
    std::string content = c.content;
    config::rewrite_links(cfg, content.data(), content.size());
    EXPECT_EQ(content, c.want);
  }
}

TEST(RewriteLinks, StaysWithinTheGivenLength) {
  config::Config cfg = parse_text("/d\n");
  const std::string d = std::string(ONLINE.size() - 4, ' ') + "\"/d/";
  // The second link straddles the end of the given length, the third lies past it.
  std::string content = ONLINE + "|" + ONLINE + ONLINE;
  const std::size_t length = ONLINE.size() + 1 + ONLINE.size() - 1;
  config::rewrite_links(cfg, content.data(), length);
  EXPECT_EQ(content, d + "|" + ONLINE + ONLINE);

  config::rewrite_links(cfg, nullptr, 0);
}

}  // namespace
