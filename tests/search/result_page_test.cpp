// Tests of result pages: the exact head and tail, the four shapes a page can take, a search from query
// to marked articles, and searches that run side by side without sharing anything.
#include "search/result_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "search/article.h"
#include "search/data_file.h"
#include "search/search_state.h"
#include "support/files.h"

namespace {

const std::string BASE_URL = "http://127.0.0.1:9999/";
const std::string SEP(search::ARTICLE_SEPARATOR);
const std::string OPEN(search::FOUND_OPEN);
const std::string CLOSE(search::FOUND_CLOSE);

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

// The page of `query` over the data files of `dir`, on `state`.
std::string page_for(search::SearchState& state, const std::string& dir, std::string query) {
  testsupport::DataFiles data(dir);
  state.files = &data.files();
  std::string page;
  search::render_search_page(state, query.data(), page, BASE_URL);
  return page;
}

std::string page_for(const std::string& dir, const std::string& query) {
  auto state = std::make_unique<search::SearchState>();
  return page_for(*state, dir, query);
}

TEST(PageHeadAndTail, AreTheTemplateByteForByte) {
  for (const std::string& url : {std::string(BASE_URL), std::string(""), std::string("http://[::1]:80/x/")}) {
    SCOPED_TRACE(url);
    std::string head;
    search::write_page_head(head, url);
    EXPECT_EQ(head, expected_head(url));
    EXPECT_EQ(head.size(), 384 + url.size());
  }
  std::string tail;
  search::write_page_tail(tail);
  EXPECT_EQ(tail, TAIL);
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

TEST_F(SearchData, EveryPageStartsAfreshAndLeavesTheSetsEmpty) {
  auto state = std::make_unique<search::SearchState>();
  const std::string first = page_for(*state, dir_.path(), "?s=kato&v=on&k=on");
  EXPECT_EQ(state->found_refs.count(), 0);
  EXPECT_EQ(state->shown_refs.count(), 0);
  // A kind and a markup left over from the page before change nothing on the next.
  state->last_kind = '9';
  state->tag_state = search::TAG_I;
  EXPECT_EQ(page_for(*state, dir_.path(), "?s=kato&v=on&k=on"), first);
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
  char empty[] = "";
  std::string page;
  search::render_search_page(dir.files(), empty, page, BASE_URL);
  EXPECT_EQ(page, "");
  char bare[] = "?s=";
  search::render_search_page(dir.files(), bare, page, BASE_URL);
  EXPECT_EQ(page, expected_head(BASE_URL) + TAIL);
}

}  // namespace
