// Tests of the import of pages written in UTF-8: what they become in windows-1251, which files are
// copied as they are, and that their words are found once imported and indexed.
#include "index/import.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/round_trip.h"

namespace {

TEST(ImportPage, WritesWindows1251WithReferencesForWhatItLacks) {
  struct Case {
    const char* utf8;
    const char* want;
    const char* what;
  };
  const Case cases[] = {
      {"a\xC5\xAD"
       "to \xC4\x88"
       "apelo",
       "a&#365;to &#264;apelo", "Esperanto letters as decimal references"},
      {"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 \xD0\x81", "\xB8\xEB\xEA\xE0 \xA8", "Cyrillic and yo as their bytes"},
      {"a\xE2\x80\x93"
       "b c\xC2\xB7"
       "d",
       "a&#8211;b c&#183;d", "the en dash and middle dot as the references the search drops"},
      {"a \xE2\x80\x94 b \xC2\xAB"
       "c"
       "\xC2\xBB",
       "a \x97 b \xAB"
       "c\xBB",
       "other signs the code page has as bytes"},
      {"\xC3\xA9\xC9\xA1", "&#233;&#609;", "letters the code page lacks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(indexer::import_page(c.utf8, out), std::string_view::npos);
    EXPECT_EQ(out, c.want);
  }
  EXPECT_EQ(indexer::referenced_code_points(), (std::vector<char32_t>{8211, 183, 769}));
}

TEST(ImportPage, DeclaresWindows1251WhereTheHeadDeclaredUtf8) {
  struct Case {
    const char* utf8;
    const char* want;
  };
  const Case cases[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /></head>",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\" /></head>"},
      {"<meta charset=\"UTF-8\"></head>", "<meta charset=\"windows-1251\"></head>"},
      {"<?xml version=\"1.0\" encoding='utf8'?><html>", "<?xml version=\"1.0\" encoding='windows-1251'?><html>"},
      {"<head></head><p>charset=utf-8</p>", "<head></head><p>charset=utf-8</p>"},  // article text stays
      {"<meta charset=\"iso-8859-1\"></head>", "<meta charset=\"iso-8859-1\"></head>"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(indexer::import_page(c.utf8, out), std::string_view::npos);
    EXPECT_EQ(out, c.want);
  }
}

TEST(ImportPage, GivesTheOffsetOfInvalidUtf8) {
  std::string out;
  EXPECT_EQ(indexer::import_page("<p>\xEA\xEE\xF2</p>", out), 3u);  // windows-1251 already
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImportDirectory, ConvertsPagesCopiesOtherFilesAndIndexesTheResult) {
  testsupport::TempDir source;
  testsupport::TempDir out;
  const std::string head =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
      "</head><body>\n";
  // aŭto, ĉapelo, ёлка: a Russian word with yo.
  source.write("a.html", head +
                             "<dl id=\"auxt\">\n<dt>a\xC5\xAD"
                             "to</dt>\n<dd>\xD0\xB0\xD0\xB2\xD1\x82\xD0\xBE</dd>\n</dl>\n"
                             "<dl id=\"abi\">\n<dt>abio</dt>\n<dd><small>\xC4\x89"
                             "apelo</small> \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0</dd>\n</dl>\n"
                             "</body></html>\n");
  source.write("kelmaro.css", "dt { font-weight: bold }\n");
  source.write("img/star.png", std::string("\x89PNG\r\n\x1a\n\0\x98\xff", 11));
  source.write("bad.html", head + "<dl id=\"x\"><dt>\xEA\xEE\xF2</dt></dl>\n");

  const std::string tavos_index = TAVOS_INDEX_BINARY;
  EXPECT_EQ(
      run(tavos_index + " --import --quiet " + source.path() + " " + out.path() + " 2>" + out.path() + "/err.txt"), 1);
  const std::string errors = out.read("err.txt");
  // The head is one line: the bad byte stands on line 2, after `<dl id="x"><dt>`.
  EXPECT_NE(errors.find(source.path() + "/bad.html:2:16: is not valid UTF-8; not imported"), std::string::npos)
      << errors;

  const std::string page = out.read("a.html");
  EXPECT_NE(page.find("charset=windows-1251"), std::string::npos);
  EXPECT_NE(page.find("<dt>a&#365;to</dt>\n<dd>\xE0\xE2\xF2\xEE</dd>"), std::string::npos) << page;
  EXPECT_NE(page.find("<small>&#265;apelo</small> \xB8\xEB\xEA\xE0"), std::string::npos) << page;
  EXPECT_EQ(out.read("kelmaro.css"), source.read("kelmaro.css"));
  EXPECT_EQ(out.read("img/star.png"), source.read("img/star.png"));
  EXPECT_EQ(testsupport::read_file(out.path() + "/bad.html"), "");

  // A word with ŭ, typed in x-notation or as the letter's reference, and a word with yo, typed with
  // yo or with ye, find their articles marked.
  const std::string auxto = roundtrip::article_text(out.path(), "a", page.find("<dl id=\"auxt\">"));
  const std::string abio = roundtrip::article_text(out.path(), "a", page.find("<dl id=\"abi\">"));
  struct Case {
    const char* query;
    const std::string& article;
  };
  const Case cases[] = {
      {"?s=auxto&p=on&v=on", auxto},       {"?s=a%26%23365%3Bto&p=on&v=on", auxto},
      {"?s=%B8%EB%EA%E0&p=on&t=on", abio}, {"?s=%E5%EB%EA%E0&p=on&t=on", abio},
      {"?s=cxapelo&e=on", abio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_TRUE(roundtrip::page_shows_marked(roundtrip::search_page(out.path(), c.query), c.article));
  }
  std::size_t searched = 0;
  EXPECT_EQ(roundtrip::round_trip_failures(out.path(), 5, searched), std::vector<std::string>{});
  EXPECT_EQ(searched, 5u);  // abio, auxto, cxapelo, авто, елка, and nothing of bad.html
}

// What the user wrote: problems are told against the source page, by line and column in its
// characters, whatever the conversion did to the bytes before them.
TEST(ImportDirectory, ReportsProblemsAgainstTheSourceByLineAndColumn) {
  testsupport::TempDir source;
  testsupport::TempDir out;
  // Line 3 holds Cyrillic and Esperanto letters before the article that has no end: their bytes
  // change length in windows-1251 (ĉ becomes "&#265;").
  source.write("a.html",
               "<html><head><meta charset=\"utf-8\"></head><body>\n"
               "<dl id=\"a\"><dt>akvo</dt><dd>\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0</dd></dl>\n"
               "<p>\xC4\x89i \xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0</p> <dl id=\"b\"><dt>\xC4\x89"
               "evalo</dt>\n"
               "</body></html>\n");
  source.write("bad.html", "<p>ok</p>\n<p>x\xEA\xEE\xF2</p>\n");
  const std::string tavos_index = TAVOS_INDEX_BINARY;
  EXPECT_EQ(run(tavos_index + " --import --quiet " + source.path() + " " + out.path() + " 2>" + out.path() + "/e.txt"),
            1);
  const std::string errors = out.read("e.txt");
  for (const std::string& want : {source.path() + "/a.html:3:16: article has no end",
                                  source.path() + "/bad.html:2:5: is not valid UTF-8; not imported"}) {
    EXPECT_NE(errors.find(want), std::string::npos) << want << "\n" << errors;
  }
  EXPECT_EQ(errors.find(out.path()), std::string::npos) << errors;  // nothing named by the copy
}

// The search reads markup in lower case: an import writes it so, and indexing in place says where it
// is not.
TEST(ImportDirectory, WritesMarkupNamesInLowerCase) {
  struct Case {
    const char* utf8;
    const char* want;
  };
  const Case cases[] = {
      {"<DL ID=\"mon\"><DT>mono</DT></DL>", "<dl id=\"mon\"><dt>mono</dt></dl>"},
      {"<A HREF=\"Kato.html\" Title='X Y'>Kato</A>", "<a href=\"Kato.html\" title='X Y'>Kato</a>"},
      {"<A HREF=Kato.html>K</A>", "<a href=Kato.html>K</a>"},
      {"<!DOCTYPE html><P>A<B</P>", "<!DOCTYPE html><p>A<b</p>"},
      {"<SCRIPT>if (a<B) x();</SCRIPT><I>b</I>", "<script>if (a<B) x();</script><i>b</i>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    EXPECT_EQ(indexer::import_page(c.utf8, out), std::string_view::npos);
    EXPECT_EQ(out, c.want);
  }
}

TEST(ImportDirectory, GivesADictionaryWithoutAStartPageTheKitWithItsTitle) {
  testsupport::TempDir source;
  testsupport::TempDir out;
  source.write("a.html", "<html><body>\n<dl id=\"a\"><dt>akvo</dt><dd>\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0</dd></dl>\n");
  source.write("kelmaro.css", "/* mine */\n");
  const std::string tavos_index = TAVOS_INDEX_BINARY;
  ASSERT_EQ(run(tavos_index + " --import --quiet --title 'Mia \xC4\x89" + "apelo' " + source.path() + " " + out.path()),
            0);
  const std::string start = out.read("Tavo.html");
  EXPECT_NE(start.find("<title>Mia &#265;apelo</title>"), std::string::npos) << start;
  EXPECT_NE(start.find("<li><a href=\"a.html\">a</a></li>"), std::string::npos) << start;
  EXPECT_NE(start.find("src=\"tavo.js\""), std::string::npos);
  EXPECT_NE(start.find("id=\"rezulto\""), std::string::npos);
  for (const char* name : {"index.html", "tavo.js", "opensearch.xml", "serco.html"}) {
    EXPECT_FALSE(out.read(name).empty()) << name;
  }
  EXPECT_NE(out.read("opensearch.xml")
                .find("<ShortName>Mia \xC4\x89"
                      "apelo</ShortName>"),
            std::string::npos);
  EXPECT_EQ(out.read("kelmaro.css"), "/* mine */\n");  // the source's own files win

  // A source with its own start page gets nothing more.
  testsupport::TempDir own;
  source.write("Tavo.html", "<html><body>mine</body></html>\n");
  ASSERT_EQ(run(tavos_index + " --import --quiet " + source.path() + " " + own.path()), 0);
  EXPECT_EQ(own.read("Tavo.html"), "<html><body>mine</body></html>\n");
  EXPECT_EQ(testsupport::read_file(own.path() + "/tavo.js"), "");
}

}  // namespace
