// A real browser (headless Chromium) reads the sample dictionary and searches it through its forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/server.h"

namespace {

using testsupport::Server;
using testsupport::TempDir;

constexpr const char* CHROMIUM = "/usr/bin/chromium";

// The DOM as the browser built it once the page (and any navigation its scripts start) has loaded,
// serialized as UTF-8; "" when the browser failed.
std::string dump_dom(const std::string& url, const std::string& profile_dir) {
  std::string command = std::string("timeout 60 ") + CHROMIUM +
                        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --virtual-time-budget=5000 --user-data-dir=" +
                        profile_dir + " --dump-dom '" + url + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "";
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

// Serves a copy of the sample dictionary, so that a test may add a page of its own.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "no Chromium installed";
    std::filesystem::copy(std::string(TAVOS_SOURCE_DIR) + "/data/sample", data_.path(),
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(server_.start());
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }

  // A copy of `page` that, once loaded, types `text` into the first form's search field and submits it.
  std::string page_typing_into_form(const std::string& page, const std::string& text) {
    std::string html = data_.read(page);
    std::string script =
        "<script type=\"text/javascript\">window.onload = function () {"
        " var f = document.forms[0]; f.s.value = \"" +
        text + "\"; f.submit(); };</script>\n";
    html.insert(html.rfind("</body>"), script);
    std::string name = "typed-" + page;
    data_.write(name, html);
    return "/" + name;
  }

  TempDir data_;
  Server server_{data_.path()};
  TempDir profile_;
};

TEST_F(Browser, ShowsTheStartPageWithItsSearchForm) {
  std::string dom = dump_dom(url("/Tavo.html"), profile_.path());
  EXPECT_NE(dom.find("<form"), std::string::npos) << dom;
  EXPECT_NE(dom.find("name=\"s\""), std::string::npos);
}

TEST_F(Browser, SearchesTypedIntoTheFormsFindAndMarkTheirWords) {
  struct Case {
    const char* page;   // Tavo.html has the GET form, serco.html the POST form
    const char* typed;  // as a JavaScript string
    const char* mark;   // the start of a marked word on the result page, as the browser shows it
  };
  const Case cases[] = {
      {"Tavo.html", "kato", "<span class=\"found\"><span class=\"rad\">kat</span>"},
      {"serco.html", "kato", "<span class=\"found\"><span class=\"rad\">kat</span>"},
      // Not in windows-1251: the form sends the letter as a character reference.
      {"Tavo.html", "\\u0109apelo", "<span class=\"found\"><span class=\"rad\">ĉapel</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.typed);
    std::string dom = dump_dom(url(page_typing_into_form(c.page, c.typed)), profile_.path());
    EXPECT_NE(dom.find(c.mark), std::string::npos) << dom;
    // The page's windows-1251 title reached the browser as Cyrillic.
    EXPECT_NE(dom.find("<title>Результаты поиска</title>"), std::string::npos);
  }
  EXPECT_TRUE(TempDir::list_dir(server_.temp_dir()).empty());
}

TEST_F(Browser, FindsEsperantoLettersTypedAsTheyAre) {
  // The address bar sends UTF-8: ĉapelo arrives as %C4%89apelo.
  std::string dom = dump_dom(url("/?s=%C4%89apelo&v=on"), profile_.path());
  EXPECT_NE(dom.find("<span class=\"found\">"), std::string::npos) << dom;
}

}  // namespace
