// config_file_test.cpp - the format of the "config" file, the derived link replacement, and loading.
#include "config/config_file.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/link_rewrite.h"
#include "config/path_aliases.h"
#include "config_text.h"
#include "support/files.h"

namespace {

using configtest::parse_text;
using configtest::ten_aliases;

// The alias table as "prefix>target" per slot in use, joined by "|"; "GAP" marks a used slot after
// an unused one, which no reader of the table would ever reach.
std::string describe_aliases(const config::Config& cfg) {
  std::string out;
  bool ended = false;
  for (const config::AliasEntry& slot : cfg.alias_table) {
    if (!slot.in_use) {
      ended = true;
      continue;
    }
    if (ended) return "GAP";
    if (!out.empty()) out += "|";
    out += slot.prefix + ">" + slot.target;
  }
  return out;
}

std::string ten_aliases_described() {
  std::string out;
  for (int i = 0; i < config::ALIAS_SLOTS; ++i) {
    if (i > 0) out += "|";
    out += "p" + std::to_string(i) + "/>q" + std::to_string(i) + "/";
  }
  return out;
}

TEST(NormalizeDirString, CutsAtBlanksAndEndsWithSlash) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},       {"a", "a/"},      {"a/", "a/"}, {"a\\", "a\\"}, {"a b", "a/"},
      {"a\tb", "a/"}, {"a\tb c", "a/"}, {" a", ""},   {"\ta", ""},    {"dir/sub", "dir/sub/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    config::normalize_dir_string(text);
    EXPECT_EQ(text, c.want);
  }
}

TEST(ParseConfig, ReadsAliasesAndBaseFromTheLineForms) {
  const std::string long_x(300, 'x');
  struct Case {
    std::string name;
    std::string text;
    std::string aliases;
    std::string base;
  };
  const Case cases[] = {
      {"empty file", "", "", ""},
      {"one alias", "a=b\n", "a/>b/", ""},
      {"blanks around =", "  docs = x\n", "docs/>x/", ""},
      {"tabs after =", "docs=\t \tx\n", "docs/>x/", ""},
      {"blank inside cuts", "a b=c d\n", "a/>c/", ""},
      {"target ending in backslash", "a=b\\\n", "a/>b\\", ""},
      {"empty prefix", "=pre\n", ">pre/", ""},
      {"empty target", "a=\n", "a/>", ""},
      {"second = belongs to the target", "a=b=c\n", "a/>b=c/", ""},
      {"comments and blank lines", "#a=b\n   #c=d\n\t# e=f\n\n  \n\t\n", "", ""},
      {"comment after a blank line", "\n# /x\n/d\n", "", "/d/"},
      {"bare line", "/d\n", "", "/d/"},
      {"bare line with leading blanks and trailing words", "  /d x y\n", "", "/d/"},
      {"only the first bare line counts", "/d\n/e\n", "", "/d/"},
      {"bare line among aliases", "a=b\n/d\nc=e\n", "a/>b/|c/>e/", "/d/"},
      {"CR LF line ends", "a=b\r\n/d\r\nc=e\r\n", "a/>b/|c/>e/", "/d/"},
      {"lone CR cuts the line", "a=b\rc=d\n", "a/>b/", ""},
      {"last line without line break", "a=b\n/d", "a/>b/", "/d/"},
      {"only line without line break", "a=b", "a/>b/", ""},
      {"last line without line break after CR", "/d\r", "", "/d/"},
      {"NUL ends the line", std::string("a\0=b\n", 5), "", "a/"},
      {"tenth alias stops the reading", ten_aliases() + "p10=q10\n/d\n", ten_aliases_described(), ""},
      {"bare line before the tenth alias", "/d\n" + ten_aliases() + "/e\n", ten_aliases_described(), "/d/"},
      // 300 characters arrive as a piece of 254 (a bare line) and one of 46 (an alias).
      {"overlong line in pieces", long_x + "=y\n", std::string(46, 'x') + "/>y/", std::string(254, 'x') + "/"},
      {"254 characters then the line feed", std::string(254, 'z') + "\na=b\n", "a/>b/", std::string(254, 'z') + "/"},
      {"254 characters then CR LF", std::string(254, 'z') + "\r\na=b\n", "a/>b/", std::string(254, 'z') + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = parse_text(c.text);
    EXPECT_EQ(describe_aliases(cfg), c.aliases);
    EXPECT_EQ(std::string(cfg.link_base), c.base);
  }
}

TEST(ParseConfig, BuildsAReplacementAsWideAsTheOnlineBase) {
  const std::size_t width = config::online_base_url.size();
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"no base", "a=b\n", ""},
      {"short base", "/d\n", std::string(width - 4, ' ') + "\"/d/"},
      {"base equal to the online base", "http://www.tavo.example.org/\n", ""},
      {"base equal to the online base once normalized", "http://www.tavo.example.org\n", ""},
      {"base filling the width", "http://www.tavo.example.net/\n", "\"http://www.tavo.example.net/"},
      {"base one byte too long", "http://www.tavo.example.nett/\n", ""},
      {"overlong base", std::string(254, 'b') + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = parse_text(c.text);
    EXPECT_EQ(std::string(cfg.link_replacement), c.want);
  }
}

TEST(ParseConfig, StartsFromAClearedConfig) {
  config::Config cfg = parse_text("a=b\nc=d\n/d\n");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  ASSERT_NE(file, nullptr);
  std::fputs("e=f\n", file.get());
  std::rewind(file.get());
  config::parse_config(file.get(), cfg);
  EXPECT_EQ(describe_aliases(cfg), "e/>f/");
  EXPECT_STREQ(cfg.link_base, "");
  EXPECT_STREQ(cfg.link_replacement, "");
}

// Random bytes, long lines and every separator: whatever the file holds, the buffers stay
// terminated and within their bounds (the sanitizer builds check the rest).
TEST(ParseConfig, KeepsItsLimitsOnArbitraryBytes) {
  std::mt19937 random(12345);
  const char alphabet[] = "ab/\\ \t=#\r\n\0x";
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 1200, '\0');
    for (char& ch : text) ch = alphabet[random() % (sizeof alphabet - 1)];
    config::Config cfg = parse_text(text);
    SCOPED_TRACE(round);
    ASSERT_LT(std::strlen(cfg.link_base), config::LINK_BUFFER_SIZE);
    std::size_t replacement = std::strlen(cfg.link_replacement);
    ASSERT_TRUE(replacement == 0 || replacement == config::online_base_url.size());
    ASSERT_NE(describe_aliases(cfg), "GAP");
    for (const config::AliasEntry& slot : cfg.alias_table) ASSERT_LE(slot.prefix.size(), 255u);
  }
}

// Each test loads a store of its own from a directory of its own.
class LoadConfigTest : public ::testing::Test {
 protected:
  void write_config(const std::string& text) { dir_.write("config", text); }
  int dir_fd() const { return dir_.fd(); }
  void remove_config() { std::filesystem::remove(dir_.path() + "/config"); }

  testsupport::TempDir dir_;
  config::ConfigStore store_;
};

TEST_F(LoadConfigTest, PublishesAWholeNewSnapshotAndLeavesTheOldOneAlone) {
  write_config("a=b\n/d\n");
  store_.load(dir_fd());
  std::shared_ptr<const config::Config> first = store_.current();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(describe_aliases(*first), "a/>b/");

  write_config("c=e\n");
  store_.load(dir_fd());
  std::shared_ptr<const config::Config> second = store_.current();
  EXPECT_EQ(describe_aliases(*second), "c/>e/");
  EXPECT_STREQ(second->link_replacement, "");
  // A request that took the first snapshot goes on using it unchanged.
  EXPECT_EQ(describe_aliases(*first), "a/>b/");
  EXPECT_STREQ(first->link_base, "/d/");
}

TEST_F(LoadConfigTest, MissingFileMeansNoAliasesAndNoRewriting) {
  write_config("a=b\n/d\n");
  store_.load(dir_fd());
  remove_config();
  store_.load(dir_fd());
  std::shared_ptr<const config::Config> cfg = store_.current();
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(describe_aliases(*cfg), "");
  EXPECT_STREQ(cfg->link_base, "");
  EXPECT_STREQ(cfg->link_replacement, "");
}

// Only a regular file is read: a device would never end (the program spun at start-up on a "config"
// linked to /dev/zero), a FIFO could block. Whatever else stands there counts as no file.
TEST_F(LoadConfigTest, ReadsOnlyARegularFile) {
  namespace fs = std::filesystem;
  using platform::ReadStatus;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // puts something at the path of "config"
    ReadStatus status;
    std::string aliases;
  };
  testsupport::TempDir elsewhere;
  elsewhere.write("real", "a=b\n");
  const Case cases[] = {
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, ReadStatus::not_regular,
       ""},
      {"a link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, ReadStatus::not_regular,
       ""},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ReadStatus::not_regular, ""},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, ReadStatus::not_regular, ""},
      {"a link to a regular file elsewhere",
       [&](const std::string& p) { fs::create_symlink(elsewhere.path() + "/real", p); }, ReadStatus::read, "a/>b/"},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/config", p); },
       ReadStatus::absent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config("stale=old\n");
    store_.load(dir_fd());
    remove_config();
    c.make(dir_.path() + "/config");
    EXPECT_EQ(store_.load(dir_fd()).status, c.status);
    EXPECT_EQ(describe_aliases(*store_.current()), c.aliases);
    fs::remove(dir_.path() + "/config");
  }
}

// A file far larger than any configuration is read up to the bound, and the rest is left: a line
// that straddles the bound counts with what was read of it.
TEST_F(LoadConfigTest, ReadsAHugeFileOnlyUpToTheBound) {
  using platform::ReadStatus;
  const std::size_t limit = config::CONFIG_READ_LIMIT;
  struct Case {
    const char* name;
    std::string text;
    ReadStatus status;
    std::string aliases;
  };
  const std::string head = "a=b\n";
  const std::string tail = "c=d\n";
  // A comment line that makes head, it and tail exactly `limit` bytes.
  const std::string filler = "# " + std::string(limit - head.size() - tail.size() - 3, 'x') + "\n";
  const Case cases[] = {
      {"exactly the bound", head + filler + tail, ReadStatus::read, "a/>b/|c/>d/"},
      {"two bytes past it", head + "# xx" + filler.substr(2) + tail, ReadStatus::cut, "a/>b/|c/>"},
      {"an alias far after the bound", head + std::string(limit, '#') + "\n" + tail, ReadStatus::cut, "a/>b/"},
      {"megabytes of one line", std::string(4 << 20, 'x'), ReadStatus::cut, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.text);
    EXPECT_EQ(store_.load(dir_fd()).status, c.status);
    EXPECT_EQ(describe_aliases(*store_.current()), c.aliases);
  }
}

// Reloads on one thread while others map and rewrite: every request sees one whole configuration.
class ConfigReloadInProcess : public LoadConfigTest {};

TEST_F(ConfigReloadInProcess, RequestsSeeWholeSnapshotsWhileReloading) {
  const std::string configs[2] = {"a=one\n/one\n", "a=two\n/two\n"};
  const std::string online(config::online_base_url);
  const std::string mapped[2] = {"one/x.html", "two/x.html"};
  const std::string rewritten[2] = {std::string(online.size() - 6, ' ') + "\"/one/",
                                    std::string(online.size() - 6, ' ') + "\"/two/"};
  write_config(configs[0]);
  store_.load(dir_fd());

  constexpr int READERS = 3;
  constexpr int RELOADS = 300;
  constexpr int MAX_READS = 200000;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < READERS; ++i) {
    readers.emplace_back([&] {
      config::ConfigView view(store_);  // what each connection of the server looks through
      for (int n = 0; n < MAX_READS && !done; ++n) {
        std::shared_ptr<const config::Config> cfg = store_.current();
        char out[config::MAPPED_PATH_SIZE];
        std::string content = online;
        if (!config::map_alias_path(*cfg, "a/x.html", out)) ++wrong;
        config::rewrite_links(*cfg, content.data(), content.size());
        int which = out == mapped[0] ? 0 : 1;
        if (out != mapped[which] || content != rewritten[which]) ++wrong;

        // The view that takes the configuration in force without a lock while no reload happens.
        const config::Config& seen = view.get();
        std::string alone = online;
        config::rewrite_links(seen, alone.data(), alone.size());
        if (!config::map_alias_path(seen, "a/x.html", out) || (out != mapped[0] && out != mapped[1])) ++wrong;
        if (alone != rewritten[0] && alone != rewritten[1]) ++wrong;
      }
    });
  }
  for (int i = 1; i <= RELOADS; ++i) {
    write_config(configs[i % 2]);
    store_.load(dir_fd());
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(std::string(store_.current()->link_base), RELOADS % 2 == 0 ? "/one/" : "/two/");
}

}  // namespace
