// path_aliases_test.cpp - request paths mapped through the alias table.
#include "config/path_aliases.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "config_text.h"

namespace {

using configtest::parse_text;
using configtest::ten_aliases;

TEST(MapAliasPath, AppliesMatchingSlotsInOrder) {
  struct Case {
    std::string config;
    std::string path;
    std::string want;
    bool aliased = true;
  };
  const Case cases[] = {
      {"", "art/x.html", "art/x.html", false},
      {"a=b\n", "a/x.html", "b/x.html"},
      {"a=b\n", "ab/x.html", "ab/x.html", false},
      {"a=b\n", "a", "a", false},
      {"a=b\n", "a/", "b/"},
      {"a=b\\\n", "a/x.html", "b\\x.html"},
      {"=pre\n", "x.html", "pre/x.html"},
      {"=pre\n", "", "pre/"},
      {"a=\n", "a/x.html", "x.html"},
      {"# a=b\n  #a=c\n", "a/x", "a/x", false},
      {"a/=b/\nb/=c/\n", "a/x", "c/x"},
      {"b/=c/\na/=b/\n", "a/x", "b/x"},
      // The tail always comes from the path as received, even when the path has changed its length.
      {"a=bbbb\nbbbb=c\n", "a/xyz/w", "c//w"},
      // A prefix longer than the received path leaves no tail.
      {"a=longer/path\nlonger/path/xy=z\n", "a/xy/q", "z/"},
      {ten_aliases(), "p9/x", "q9/x"},
      {ten_aliases() + "p10=q10\n", "p10/x", "p10/x", false},
      {"a=b\r\n", "a/x", "b/x"},
      {"/d\na=b", "a/x", "b/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " | " + c.path);
    config::Config cfg = parse_text(c.config);
    char mapped[config::MAPPED_PATH_SIZE];
    bool aliased = !c.aliased;
    ASSERT_TRUE(config::map_alias_path(cfg, c.path, mapped, aliased));
    EXPECT_EQ(std::string(mapped), c.want);
    EXPECT_EQ(aliased, c.aliased);
  }
}

TEST(MapAliasPath, RefusesAResultThatDoesNotFit) {
  const std::size_t most = config::MAPPED_PATH_SIZE - 1;
  struct Case {
    std::string config;
    std::string path;
    std::size_t want_length;
  };  // 0: refused
  const Case cases[] = {
      {"", std::string(most, 'p'), most},
      {"", std::string(most + 1, 'p'), 0},
      {"=" + std::string(most - 2, 't') + "\n", "ab", 0},  // the target gains a "/": 254 + 2
      {"=" + std::string(most - 3, 't') + "\n", "ab", most},
      // An overlong received path is refused even when an alias would have shortened it.
      {"a=b\n", "a/" + std::string(most, 'p'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    config::Config cfg = parse_text(c.config);
    struct {
      char mapped[config::MAPPED_PATH_SIZE];
      char guard = '#';  // the byte just past the buffer
    } out;
    static_assert(sizeof out == config::MAPPED_PATH_SIZE + 1);
    EXPECT_EQ(config::map_alias_path(cfg, c.path, out.mapped), c.want_length != 0);
    EXPECT_EQ(out.guard, '#');
    EXPECT_EQ(std::strlen(out.mapped), c.want_length);
  }
}

}  // namespace
