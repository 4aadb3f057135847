// A real browser (headless Chromium) reads the sample dictionary and a search result from the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "support/server.h"

namespace {

using testsupport::Server;
using testsupport::TempDir;

constexpr const char* CHROMIUM = "/usr/bin/chromium";

// The DOM as the browser built it, serialized as UTF-8; "" when the browser failed.
std::string dump_dom(const std::string& url, const std::string& profile_dir) {
  std::string command = std::string("timeout 60 ") + CHROMIUM +
                        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --user-data-dir=" + profile_dir + " --dump-dom '" + url + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "";
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "no Chromium installed";
    ASSERT_TRUE(server_.start());
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  Server server_{std::string(TAVOS_SOURCE_DIR) + "/data/sample"};
  TempDir profile_;
};

TEST_F(Browser, ShowsTheStartPageWithItsSearchForm) {
  std::string dom = dump_dom(url("/Tavo.html"), profile_.path());
  EXPECT_NE(dom.find("<form"), std::string::npos) << dom;
  EXPECT_NE(dom.find("name=\"s\""), std::string::npos);
}

TEST_F(Browser, MarksTheFoundWordsOfASearch) {
  // What the start page's form sends for "kato" with headwords checked.
  std::string dom = dump_dom(url("/?s=kato&v=on"), profile_.path());
  EXPECT_NE(dom.find("<span class=\"found\">"), std::string::npos) << dom;
  // The page's windows-1251 title reached the browser as Cyrillic.
  EXPECT_NE(dom.find("Результаты поиска"), std::string::npos) << dom;
  EXPECT_TRUE(TempDir::list_dir(server_.temp_dir()).empty());
}

}  // namespace
