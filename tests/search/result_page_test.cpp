// Tests of result pages: the exact head and tail, the four shapes a page can take, a search from query
// to marked articles, and searches that run side by side without sharing anything.
#include "search/searcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "article/syntax.h"
#include "support/files.h"

namespace {

const std::string BASE_URL = "http://127.0.0.1:9999/";
const std::string SEP(article::ARTICLE_SEPARATOR);
const std::string OPEN(article::FOUND_OPEN);
const std::string CLOSE(article::FOUND_CLOSE);

std::string expected_head(const std::string& base_url) {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
         "  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
         "<head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\" />\n"
         "<base href=\"" +
         base_url +
         "\" />\n"
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"kelmaro.css\" />\n"
         "<title>\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xFB \xEF\xEE\xE8\xF1\xEA\xE0</title>\n"
         "</head>\n"
         "<body>\n"
         "<div>\n";
}

const std::string TAIL = "<hr size=\"6\" />\n</div>\n</body>\n</html>\n";

// The page of `query` written by `searcher`.
std::string page_for(search::Searcher& searcher, const std::string& query, std::string_view base_url = BASE_URL) {
  std::string page;
  search::StringSink sink(page);
  searcher.render_search_page(query, base_url, sink);
  return page;
}

// The page of `query` over the data files of `dir`, by a searcher of its own.
std::string page_for(const std::string& dir, const std::string& query) {
  testsupport::DataFiles data(dir);
  search::Searcher searcher(data.files());
  return page_for(searcher, query);
}

// The page of an empty search text is the head and the tail alone.
TEST(PageHeadAndTail, AreTheTemplateByteForByte) {
  testsupport::TempDir dir;
  search::Searcher searcher(dir.files());
  for (const std::string& url : {std::string(BASE_URL), std::string(""), std::string("http://[::1]:80/x/")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(page_for(searcher, "?s=", url), expected_head(url) + TAIL);
    EXPECT_EQ(expected_head(url).size(), 384 + url.size());
  }
  EXPECT_EQ(TAIL.size(), 39u);
}

// A data directory with an index and two article files:
//   kato:  1abc120 3abc120       katoj: 1abd40
class SearchData : public ::testing::Test {
 protected:
  const std::string ABC120 = "<dl><dt>kato</dt><dd>cat</dd></dl>";
  const std::string ABD40 = "<dl><dt>katoj</dt><dd>cats, kato</dd></dl>";

  SearchData() {
    dir_.write("index.ind", "abc 1abc0\nkato 1abc120 3abc120\nkatoj 1abd40\nkba 1abc0\n");
    dir_.write("abc.html", std::string(120, '.') + ABC120 + "\nrest");
    dir_.write("abd.html", std::string(40, '.') + ABD40 + "\nrest");
  }

  testsupport::TempDir dir_;
};

TEST_F(SearchData, APageHasOneOfFourShapes) {
  testsupport::TempDir no_index;
  testsupport::TempDir empty_index;
  empty_index.write("index.ind", "");
  const std::string head = expected_head(BASE_URL);
  struct Case {
    const char* name;
    std::string dir;
    const char* query;
    std::string want;
  };
  const Case cases[] = {
      {"empty query text: nothing", dir_.path(), "", ""},
      {"bare wildcard: head and tail", dir_.path(), "?s=", head + TAIL},
      {"bare wildcard from a star", dir_.path(), "?s=*", head + TAIL},
      {"bare wildcard from a hyphen", dir_.path(), "?s=-", head + TAIL},
      {"bare wildcard: the index is not opened", no_index.path(), "?s=&v=on", head + TAIL},
      {"no index: head only", no_index.path(), "?s=kato&v=on", head},
      {"empty index: head only", empty_index.path(), "?s=kato&v=on", head},
      {"empty pattern: the whole index, no match", dir_.path(), "?s=&p=on&v=on", head + TAIL},
      {"no headword matches", dir_.path(), "?s=zzz&v=on", head + TAIL},
      {"matches with no kind asked for", dir_.path(), "?s=kato", head + TAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_for(c.dir, c.query), c.want);
  }
}

TEST_F(SearchData, WritesTheMatchingArticlesWithTheirMarks) {
  const std::string head = expected_head(BASE_URL);
  // kato* gives 1abc120, 1abd40, 3abc120; the last names an article already on the page.
  EXPECT_EQ(page_for(dir_.path(), "?s=kato&v=on"), head + "<dl><dt>" + OPEN + "kato" + CLOSE +
                                                       "</dt><dd>cat</dd></dl>" + SEP + "<dl><dt>" + OPEN + "katoj" +
                                                       CLOSE + "</dt><dd>cats, kato</dd></dl>" + SEP + TAIL);
  // Without the appended wildcard only kato itself; marks outside the three markups with "t".
  EXPECT_EQ(page_for(dir_.path(), "?s=KATO&p=on&t=on&k=on"), head + ABC120 + SEP + TAIL);
  EXPECT_EQ(page_for(dir_.path(), "?s=kato&t=on&v=on"),
            head + "<dl><dt>" + OPEN + "kato" + CLOSE + "</dt><dd>cat</dd></dl>" + SEP + "<dl><dt>" + OPEN + "katoj" +
                CLOSE + "</dt><dd>cats, " + OPEN + "kato" + CLOSE + "</dd></dl>" + SEP + TAIL);
}

TEST_F(SearchData, EveryPageStartsAfresh) {
  dir_.write("open.html", "<dl><i>kato </dl>");  // leaves "<i>" open, after an article of kind 9
  dir_.write("index.ind", "kato 1abc120 3abc120 9open0\nkatoj 1abd40\n");
  testsupport::DataFiles data(dir_.path());
  search::Searcher used(data.files());
  ASSERT_NE(page_for(used, "?s=kat&v=on&k=on").find("<dl><i>"), std::string::npos);
  // Neither the kind nor the markup of the page before reaches the next.
  search::Searcher fresh(data.files());
  EXPECT_EQ(page_for(used, "?s=katoj&v=on"), page_for(fresh, "?s=katoj&v=on"));
  EXPECT_EQ(page_for(used, "?s=katoj&v=on"), expected_head(BASE_URL) + "<dl><dt>" + OPEN + "katoj" + CLOSE +
                                                 "</dt><dd>cats, kato</dd></dl>" + SEP + TAIL);
}

TEST(ResultPage, AnOpenMarkupCarriesOverToTheNextArticleOfThePage) {
  testsupport::TempDir dir;
  dir.write("index.ind", "kato 0a0 0b0\n");   // kind 0 passes whatever the options
  dir.write("a.html", "<dl><dt>kato </dl>");  // the "<dt>" is never closed
  dir.write("b.html", "<dl>kato</dl>");
  const std::string head = expected_head(BASE_URL);
  // The second article's word counts as inside "<dt>": marked with "v", not with "t".
  EXPECT_EQ(page_for(dir.path(), "?s=kato&v=on"), head + "<dl><dt>" + OPEN + "kato" + CLOSE + " </dl>" + SEP + "<dl>" +
                                                      OPEN + "kato" + CLOSE + "</dl>" + SEP + TAIL);
  EXPECT_EQ(page_for(dir.path(), "?s=kato&t=on"), head + "<dl><dt>kato </dl>" + SEP + "<dl>kato</dl>" + SEP + TAIL);
}

TEST_F(SearchData, SearchesSideBySideShareNothing) {
  const char* queries[] = {"?s=kato&v=on", "?s=katoj&k=on&v=on&t=on"};
  std::string want[2];
  for (int i = 0; i < 2; ++i) want[i] = page_for(dir_.path(), queries[i]);
  ASSERT_NE(want[0], want[1]);
  bool same[2] = {true, true};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round)
        if (page_for(dir_.path(), queries[i]) != want[i]) same[i] = false;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

TEST(ResultPage, ThePublicEntryWritesNothingForAnEmptyQueryAndHeadAndTailForTheBareWildcard) {
  testsupport::TempDir dir;
  search::Searcher searcher(dir.files());
  EXPECT_EQ(page_for(searcher, ""), "");
  EXPECT_EQ(page_for(searcher, std::string("\0?s=kato", 9)), "");
  EXPECT_EQ(page_for(searcher, "?s="), expected_head(BASE_URL) + TAIL);
}

}  // namespace
