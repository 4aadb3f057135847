// Tests of article extraction: references split into kind, file and offset, the kind filter and its
// separators, duplicates, tokens of article text, and long tokens that must lose no byte and no mark.
#include "search/page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "article/reference.h"
#include "search/data_file.h"
#include "support/files.h"
#include "support/search_support.h"

namespace {

using article::ARTICLE_SEPARATOR;

// A std::string copy of the separator, so expected pages can be built with + from the markup
// constants below.
const std::string SEP(ARTICLE_SEPARATOR);

// A data directory with article files, and one result page over it being written.
class Articles : public ::testing::Test {
 protected:
  // Every test starts with a writer ready. The members writer_ depends on are declared before it,
  // so they are already built when this body runs.
  Articles() { new_page(); }

  // Begins another page: nothing shown yet, no markup open, no kind written.
  void new_page() { writer_ = std::make_unique<search::PageWriter>(dir_.files(), query_, *token_, sink_); }

  // Both setters write into the query's own buffers. The tests change options between emit calls
  // on one page, so what the writer shows follows the options at each call.
  void set_options(const char* options) { std::strcpy(query_.option_letters, options); }
  void set_pattern(const char* pattern) { std::strcpy(query_.search_pattern, pattern); }

  // The bytes that emit_reference writes for each of `references` in turn, on the page.
  std::string emit(const char* options, const std::vector<std::string>& references) {
    set_options(options);
    page_.clear();
    for (const std::string& reference : references) writer_->emit_reference(reference.c_str());
    return page_;
  }

  // The bytes copied of the article `offset` bytes into `name`.html ("" when there is no such file).
  std::string copy(const char* name, long offset) {
    // When open_data_file finds no file the result stays empty, which is how copy("none", 0)
    // yields "".
    page_.clear();
    if (auto file = search::open_data_file(dir_.files(), name, ".html"))
      writer_->copy_article_text(file->bytes(), offset);
    return page_;
  }

  testsupport::TempDir dir_;
  // Because "qqq*" matches no word here, copied text comes back without marks unless a test sets
  // another pattern.
  search::Query query_ = testsupport::make_query("", "qqq*");  // matches no word of the articles below
  std::unique_ptr<article::Token> token_ = std::make_unique<article::Token>();
  std::string page_;
  // The sink appends to page_, so page_ must be declared before it and outlive it.
  search::StringSink sink_{page_};
  // Declared last, so everything it is built from exists first; new_page replaces it to drop all
  // per-page state.
  std::unique_ptr<search::PageWriter> writer_;
};

// abc.html holds two articles, at offsets 40 and 120; xyz.html one at 7.
class TwoFiles : public Articles {
 protected:
  const std::string ABC40 = "<dl><dt>abc</dt><dd>unua</dd></dl>";
  const std::string ABC120 = "<dl><dt>abco</dt><dd>dua</dd></dl>";
  const std::string XYZ7 = "<dl><dt>xyz</dt></dl>";

  TwoFiles() {
    std::string abc(40, '.');
    abc += ABC40 + "\n";
    // Pads so the second article starts at byte 120. For example, 40 dots + 34 bytes of ABC40 + 1
    // newline = 75, so 45 dots follow.
    abc += std::string(120 - abc.size(), '.');
    abc += ABC120 + "\nrest\n";
    dir_.write("abc.html", abc);
    // "<body>\n" is 7 bytes, which puts XYZ7 at offset 7.
    dir_.write("xyz.html", "<body>\n" + XYZ7 + "\n");
  }
};

TEST(SplitReference, KindNameAndOffsetAsPercentDReadsIt) {
  struct Case {
    const char* reference;
    bool ok;
    char kind;
    const char* name;
    long offset;
  };
  const Case cases[] = {
      {"1abc120", true, '1', "abc", 120},
      {"3xyz7", true, '3', "xyz", 7},
      {"2AbC0", true, '2', "AbC", 0},
      {"5abc0120", true, '5', "abc", 120},
      {"1abc-5", true, '1', "abc", -5},
      {"1abc+5", true, '1', "abc", 5},
      {"1abc12x9", true, '1', "abc", 12},  // reading stops at the first other character
      {"1abc\t12", true, '1', "abc", 12},  // white space before the number is skipped
      {"112", true, '1', "", 12},          // an empty name
      {"1abc99999999999", true, '1', "abc", 2147483647},
      {"1abc-99999999999", true, '1', "abc", -2147483647L - 1},
      {"1abc", false, 0, nullptr, 0},
      {"1abc-", false, 0, nullptr, 0},
      {"1abc_12", false, 0, nullptr, 0},
      {"", false, 0, nullptr, 0},
  };
  // Failing cases stop at the ASSERT_EQ, so only successful splits have their parts checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    article::ArticleReference parts;
    ASSERT_EQ(article::split_reference(c.reference, parts), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parts.kind, c.kind);
    EXPECT_STREQ(parts.name, c.name);
    EXPECT_EQ(parts.offset, c.offset);
  }
  article::ArticleReference parts;
  // A name of 79 characters is accepted and one of 80 is refused.
  EXPECT_FALSE(article::split_reference(("1" + std::string(80, 'a') + "1").c_str(), parts)) << "name too long";
  EXPECT_TRUE(article::split_reference(("1" + std::string(79, 'a') + "1").c_str(), parts));
}

TEST(KindFilter, EachKindNeedsItsOptions) {
  struct Case {
    char kind;
    const char* shown_with;
    const char* hidden_with;
  };
  const Case cases[] = {
      {'1', "v", "ptek"},  {'2', "t", "pvek"}, {'3', "k", "pvte"}, {'4', "e", "pvtk"}, {'5', "ek", "pvtk"},
      {'5', "ek", "pvte"}, {'0', "", ""},      {'6', "", ""},      {'a', "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind));
    EXPECT_TRUE(search::is_kind_shown(c.kind, c.shown_with));
    // Kinds 0, 6 and 'a' have an empty hidden_with, so they must be shown even with no options at
    // all.
    EXPECT_EQ(search::is_kind_shown(c.kind, c.hidden_with), c.hidden_with[0] == '\0');
  }
}

TEST_F(TwoFiles, KindsComeInGroupsWithADoubleRuleBetween) {
  // 3abc120 is skipped because 1abc120 already showed it. The change from kind 1 to kind 3 adds a
  // second separator before XYZ7.
  EXPECT_EQ(emit("vk", {"1abc120", "1abc40", "3abc120", "3xyz7"}), ABC120 + SEP + ABC40 + SEP + SEP + XYZ7 + SEP);
  // Every article shown is recorded, whatever its kind; the last kind written was 3.
  EXPECT_EQ(emit("vk", {"3abc120", "1abc40", "1xyz7"}), "");
  // Offset 0 copies the 40 dots as well. Kind 3 equals the last kind written, so no extra
  // separator comes first.
  EXPECT_EQ(emit("vk", {"3abc0"}), std::string(40, '.') + ABC40 + SEP);
}

TEST_F(TwoFiles, FilterAndDuplicates) {
  struct Case {
    const char* name;
    const char* options;
    std::vector<std::string> references;
    std::string want;
  };
  const Case cases[] = {
      {"shown once, under the first kind", "vk", {"1abc120", "3abc120"}, ABC120 + SEP},
      {"a filtered reference is not recorded", "k", {"1abc120", "3abc120"}, ABC120 + SEP},
      {"kind 5 needs k and e", "ke", {"5abc120"}, ABC120 + SEP},
      {"kind 5 with k alone", "k", {"5abc120"}, ""},
      {"kind 5 with e alone", "e", {"5abc120"}, ""},
      {"unknown kinds always pass",
       "",
       {"0abc40", "6abc120", "qxyz7"},
       ABC40 + SEP + SEP + ABC120 + SEP + SEP + XYZ7 + SEP},
      {"same file, other offset text, other article", "v", {"1abc040", "1abc40"}, ABC40 + SEP + ABC40 + SEP},
      {"no offset: nothing written, nothing recorded", "v", {"1abc", "1abc120"}, ABC120 + SEP},
      {"missing file: the rules alone, key recorded", "vk", {"1nofile5", "3nofile5"}, SEP},
      {"offset past the end", "v", {"1abc99999"}, SEP},
      {"negative offset copies from the start", "v", {"1xyz-3"}, "<body>\n" + XYZ7 + SEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh page per case, so articles recorded by an earlier case do not hide this case's.
    new_page();
    EXPECT_EQ(emit(c.options, c.references), c.want);
  }
}

TEST_F(TwoFiles, KindOfTheLastArticleCarriesOverWithinThePage) {
  EXPECT_EQ(emit("vk", {"1abc40"}), ABC40 + SEP);
  EXPECT_EQ(emit("vk", {"1abc120"}), ABC120 + SEP);
  // No new_page between these calls, so the switch from kind 1 to 3 still adds a leading
  // separator.
  EXPECT_EQ(emit("vk", {"3xyz7"}), SEP + XYZ7 + SEP);
}

TEST_F(Articles, CopiesFromTheOffsetUpToTheTokenHoldingTheEndOfTheList) {
  dir_.write("crlf.html", "<dl>\r\n<dt>kato</dt>\r\n<dd>a cat</dd>\r\n</dl>\r\nrest\r\n");
  dir_.write("open.html", "<dl><dt>kato</dt>\nno end");
  dir_.write("tail.html", "x</dl>y z");
  dir_.write("empty.html", "");  // mapped to no bytes at all, not even an address
  // The offset counts the CRs as stored; a CR LF arrives as one LF.
  EXPECT_EQ(copy("crlf", 6), "<dt>kato</dt>\n<dd>a cat</dd>\n</dl>");
  EXPECT_EQ(copy("crlf", 0), "<dl>\n<dt>kato</dt>\n<dd>a cat</dd>\n</dl>");
  EXPECT_EQ(copy("open", 0), "<dl><dt>kato</dt>\nno end");
  EXPECT_EQ(copy("open", 6), "t>kato</dt>\nno end");  // from whatever byte the offset names
  // The copy ends right after "</dl>"; the following "y z" is not written.
  EXPECT_EQ(copy("tail", 0), "x</dl>");
  EXPECT_EQ(copy("empty", 0), "");
  EXPECT_EQ(copy("empty", 5), "");
  EXPECT_EQ(copy("none", 0), "");
}

std::vector<std::string> tokens_of(const std::string& bytes) {
  article::ArticleReader reader(bytes);
  auto token = std::make_unique<article::Token>();
  std::vector<std::string> out;
  // The cap of 1000 tokens makes a reader that never ends fail the comparison instead of looping
  // forever.
  while (!reader.has_ended() && out.size() < 1000) {
    reader.read_token(*token);
    out.emplace_back(token->text);
  }
  return out;
}

TEST(ArticleReader, LinksAndListsBoundTokens) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  };
  // Lists ending in "" expect one more read after the last token, and that read yields no text.
  const Case cases[] = {
      {"the example",
       "la <i>kato</i>, <a href=x.html>vidu</a> fino</dl>",
       {"la ", "<i>kato</i>, ", "<a href=x.html>", "vidu</a>", " ", "fino</dl>", ""}},
      {"dd and i do not end a token", "<dd><i>a</i></dd>b\n", {"<dd><i>a</i></dd>b\n", ""}},
      {"a list start ends a token", "<dl><dt>a", {"<dl>", "<dt>a"}},
      {"a link needs the blank", "<a>x<a\nhref=y>z ", {"<a>x<a\nhref=y>z ", ""}},
      {"a markup spans a line break", "<b\nclass=x>kato ", {"<b\nclass=x>kato ", ""}},
      {"CR LF arrives as LF", "la\r\nkato\r\n", {"la\n", "kato\n", ""}},
      {"a lone CR stays", "a\rb \r", {"a\rb ", "\r"}},
      {"NUL outside a markup ends the token", std::string("ka\0to ", 6), {"ka", "to ", ""}},
      {"NUL inside a markup is dropped", std::string("<b\0>x ", 6), {"<b>x ", ""}},
      {"a markup open at the end", "x <b class", {"x ", "<b class"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens_of(c.bytes), c.want);
  }
}

// Article text as it reaches the tokens: CR LF as LF, NUL bytes dropped.
std::string as_text(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') continue;
    // A CR is dropped only when an LF follows it, so a lone CR stays, as in the reader's "a lone
    // CR stays" case.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

std::string without_marks(std::string page) {
  for (std::string_view mark : {article::FOUND_OPEN, article::FOUND_CLOSE}) {
    // Each search starts again from the front, so every copy of the mark is removed whatever
    // removal came before.
    for (std::size_t at; (at = page.find(mark)) != std::string::npos;) page.erase(at, mark.size());
  }
  return page;
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // The search resumes one byte after each hit, so overlapping occurrences are counted too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Random article text with words, markups and entities of every length, long ones included, and no
// "</dl>": the whole file reaches the page once and in order, with nothing but marks added.
TEST_F(Articles, EveryByteReachesThePageOnceAndInOrder) {
  const std::vector<std::string> pieces = {
      "kato",
      "a",
      ",",
      ".",
      " ",
      "\n",
      "\r\n",
      "\r",
      "\t",
      "(",
      ")",
      "&laquo;",
      "&raquo;",
      "&amp;",
      "&",
      ";",
      "<i>",
      "</i>",
      "<dt>",
      "</dt>",
      "<small>",
      "</small>",
      "<a href=\"k.html\">",
      "</a>",
      "<dl>",
      "<em>",
      "</em>",
      "<span class=\"rad\">",
      "-",
      "\"",
      std::string(1, '\0'),
      "\xE0\xE1",
      "<",
  };
  // A fixed seed, so every run builds the same 120 articles and a failure can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 120; ++round) {
    std::string article;
    while (article.size() < 4000) {
      // pieces has 33 entries, so this draws from 0 to 36. 33 adds a long word, 34 a long markup,
      // and 35 or 36 a run of short words, so runs come twice as often as either long piece.
      const unsigned pick = random() % (pieces.size() + 4);
      if (pick < pieces.size()) {
        article += pieces[pick];
      } else if (pick == pieces.size()) {
        article += std::string(200 + random() % 1500, 'k');  // a word longer than a token
      } else if (pick == pieces.size() + 1) {
        article += "<b title=\"" + std::string(random() % 3000, 'o') + " kato\">";  // a long markup
      } else {
        // The draws make both the count of words and each comma-or-"ka" choice random.
        for (int i = random() % 700; i > 0; --i) article += (random() % 3 == 0) ? "," : "ka";  // many short words
      }
    }
    dir_.write("art.html", article);
    SCOPED_TRACE("round " + std::to_string(round));
    set_pattern("*");
    set_options("kvte");
    new_page();
    const std::string marked = copy("art", 0);
    // With the pattern "*" and all kinds of options, the page minus its marks must equal the
    // article as the reader sees it.
    ASSERT_EQ(without_marks(marked), as_text(article));
    ASSERT_EQ(count_of(marked, article::FOUND_OPEN), count_of(marked, article::FOUND_CLOSE));
    set_options("");
    // Without options the same copy must carry no mark at all.
    ASSERT_EQ(copy("art", 0), as_text(article));
  }
}

TEST_F(Articles, LongTokensEndWhereNoWordOrMarkupIsCut) {
  struct Case {
    const char* name;
    std::string article;
    const char* options;
    std::string want;
  };
  const std::string many_words = [] {
    std::string s;
    // 700 words of "kato," give 3500 bytes, many times longer than the 1020-byte runs the cases
    // below cross a token's limit with.
    for (int i = 0; i < 700; ++i) s += "kato,";
    return s;
  }();
  std::string many_marked;
  for (int i = 0; i < 700; ++i) many_marked += article::FOUND_OPEN.data() + std::string("kato") + "</span>,";
  const std::string long_markup = "<b title=\"" + std::string(1100, 'o') + " kato\">";
  const std::string longer_markup = "<b title=\"" + std::string(1100, 'o') + " kato " + std::string(1500, 'o') + "\">";
  const Case cases[] = {
      {"a word across the limit is read whole", std::string(1020, 'b') + ",kato ", "t",
       std::string(1020, 'b') + "," + article::FOUND_OPEN.data() + "kato</span> "},
      {"a markup across the limit is read whole", std::string(1020, 'b') + "<i>kato</i> ", "k",
       std::string(1020, 'b') + "<i>" + article::FOUND_OPEN.data() + "kato</span></i> "},
      {"every word of a long run is marked", many_words, "t", many_marked},
      {"nothing inside a markup longer than a token is marked", long_markup + "kato ", "t",
       long_markup + article::FOUND_OPEN.data() + "kato</span> "},
      {"nor inside one longer than two tokens", longer_markup + "kato ", "t",
       longer_markup + article::FOUND_OPEN.data() + "kato</span> "},
  };
  // One pattern for every case; only the options differ.
  set_pattern("kato");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("long.html", c.article);
    set_options(c.options);
    new_page();
    EXPECT_EQ(copy("long", 0), c.want);
  }
}

TEST_F(Articles, TheEndOfTheListIsFoundInsideAMarkupLongerThanAToken) {
  // Slides "</dl>" one byte at a time across this range inside a markup longer than a token. Each
  // time the copy must end with the token holding it, keeping "x " and dropping "y".
  for (std::size_t before = 1005; before < 1030; ++before) {
    SCOPED_TRACE(before);
    const std::string markup = "<b title=\"" + std::string(before, 'o') + "</dl>\">";
    dir_.write("cut.html", markup + "x y");
    EXPECT_EQ(copy("cut", 0), markup + "x ");
  }
}

}  // namespace
