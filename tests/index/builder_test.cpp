// Tests of the index builder: which words of an article it files under which kind, where articles
// begin and end, what it reports about bad input, and the tavos-index program around it.
#include "index/builder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tavos_index_run.h"

namespace {

using indexer::IndexOptions;
using indexer::IndexProblem;

// What one indexing run gives: the formatted index text, the problems found, and whether the file
// was taken as an article file.
struct Indexed {
  std::string index;
  std::vector<IndexProblem> problems;
  bool article_file = false;
};

// Uses a fresh IndexWords on each call, so no words carry over from one case to the next.
Indexed index_one(const std::string& file_name, const std::string& bytes, IndexOptions options = {}) {
  indexer::IndexWords words;
  Indexed out;
  out.article_file = indexer::index_article_file(file_name, bytes, options, words, out.problems);
  out.index = indexer::format_index(words);
  return out;
}

// Wraps the body in a dl with an id, which starts an article at offset 0, so the references for
// k.html end in "k0".
std::string article(const std::string& body) { return "<dl id=\"x\">\n" + body + "\n</dl>\n"; }

TEST(IndexBuilder, FilesEachWordAsTheHighlighterReducesItUnderTheKindOfItsMarkup) {
  struct Case {
    const char* body;
    const char* want;
    const char* what;
  };
  // The digit before a reference is the kind of markup the word came from, as these cases show: 1
  // for dt, 2 for a translation in dd, 3 for i, 4 for small.
  const Case cases[] = {
      {"<dt><span class=\"rad\">kat</span>/o</dt>", "kato 1k0\n", "a headword with its root marked"},
      {"<dt><span class=\"rad\">abat</span>(in)/o</dt>", "abatino 1k0\nabato 1k0\n",
       "both variants of an optional part"},
      {"<dt>ab()c</dt>", "", "an empty optional part leaves the parentheses: not a word the index takes"},
      {"<dt>&#264;apelo KATO</dt>", "cxapelo 1k0\nkato 1k0\n", "x-notation and folded case"},
      {"<dt>bon-<em>venon</em></dt>", "bonvenon 1k0\n", "hyphen and emphasis inside a word"},
      {"<dd>\xCA\xEE\xF2\xB8\xED\xEE\xEA, \xA8\xC6</dd>", "\xE5\xE6 2k0\n\xEA\xEE\xF2\xE5\xED\xEE\xEA 2k0\n",
       "a Russian translation, yo filed as ye"},
      {"<dd>vidu <a href=\"a.html\">abion</a></dd>", "", "plain Latin text is no translation"},
      {"<dd><i>La kato dormas.</i> \xCA\xEE\xF8\xEA\xE0</dd>",
       "dormas 3k0\nkato 3k0\nla 3k0\n\xEA\xEE\xF8\xEA\xE0 2k0\n", "an example and its translation"},
      {"<dd><small>&laquo;in&raquo; &mdash; (noto)</small></dd>", "in 4k0\nnoto 4k0\n",
       "a note; guillemets, dashes, parentheses"},
      {"<dt><i>kaj</i></dt><i><small>eta</small></i>", "eta 3k0\nkaj 1k0\n",
       "a headword markup ranks first, then an example"},
      {"<dd><small>a 12 x2 k-o</small></dd>", "ko 4k0\n", "single letters and numbers are not indexed"},
      {"<dt>kato</dt><dt>kato</dt><dd><i>kato</i></dd>", "kato 1k0 3k0\n", "one reference per kind and article"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Indexed got = index_one("k.html", article(c.body));
    EXPECT_TRUE(got.article_file);
    EXPECT_EQ(got.index, c.want);
    // gtest builds the streamed message only when the check fails, so front() runs only when
    // problems is not empty.
    EXPECT_TRUE(got.problems.empty()) << indexer::format_problem(got.problems.front());
  }
}

TEST(IndexBuilder, FilesPlainLatinWordsAsTranslationsOnlyWhenAsked) {
  IndexOptions latin;
  latin.latin_translations = true;
  // With the option set, plain Latin words in dd are filed as translations, kind 2; without it
  // they are not indexed.
  EXPECT_EQ(index_one("k.html", article("<dd>cat, tomcat</dd>"), latin).index, "cat 2k0\ntomcat 2k0\n");
  EXPECT_EQ(index_one("k.html", article("<dd>cat, tomcat</dd>")).index, "");
}

TEST(IndexBuilder, ReferencesArticlesByTheOffsetOfTheirStartTagAsStored) {
  const std::string page =
      "<html>\r\n<body>\r\n"                         // 16 bytes, CR LF
      "<dl id=\"a\">\r\n<dt>kato</dt>\r\n</dl>\r\n"  // at 16
      "<dl class=\"help\"><dt>helpo</dt></dl>\r\n"   // no id: page text
      "<dl\tid=b><dt>hundo kato</dt></dl>\r\n"       // at 89
      "<dlx id=c><dt>nenio</dt></dl>\r\n";           // not a dl
  // 16 is "<html>\r\n" plus "<body>\r\n", 8 bytes each, CR bytes included. Adding article a (51
  // bytes) and the help dl (38 bytes) gives 89. A tab may stand before id, and the id needs no
  // quotes.
  EXPECT_EQ(indexer::find_article_starts(page), (std::vector<std::size_t>{16, 89}));
  // A reference takes the file name without ".html", so ab.html at offset 16 gives "1ab16". kato
  // is in both articles.
  EXPECT_EQ(index_one("ab.html", page).index, "hundo 1ab89\nkato 1ab16 1ab89\n");
}

TEST(IndexBuilder, TakesOnlyPagesWithArticlesNamedSoThatTheSearchCanReferenceThem) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"a.html", true},    {"Tavo.html", true}, {"ab.htm", false}, {"a1.html", false},
      {"a-b.html", false}, {".html", false},    {"a.HTML", false}, {"index.ind", false},
  };
  for (const Case& c : cases) EXPECT_EQ(indexer::is_article_file_name(c.name), c.ok) << c.name;
  // 77 letters is the longest name taken; the next case shows 78 is refused.
  EXPECT_TRUE(indexer::is_article_file_name(std::string(77, 'a') + ".html"));
  EXPECT_FALSE(indexer::is_article_file_name(std::string(78, 'a') + ".html"));

  // A start page or help page holds no article: no problem, nothing indexed.
  const Indexed start_page = index_one("Tavo.html", "<html><body><dl><dt>vorto</dt></dl></body></html>");
  // Its dl has no id, so the page holds no article and is not an article file.
  EXPECT_FALSE(start_page.article_file);
  EXPECT_TRUE(start_page.problems.empty());
}

TEST(IndexBuilder, ReportsBadInputByFileAndOffsetAndIndexesTheRest) {
  const std::string good = "<dl id=\"g\"><dt>bona</dt></dl>\n";  // 30 bytes
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::size_t offset;
    const char* message;
    const char* want;
  };
  // Offsets count from the file start. Past good's 30 bytes, "<dl id=\"b\">" adds 11 and "<dt>" 4,
  // so the long word is at 45; two CR LF lines make it 49; "ka" puts the 0x98 byte at 47. The
  // running article ends at 25, which is where good's bona is then referenced. A 77-letter name's
  // reference is the kind digit, 77 letters and "10": 80 bytes.
  const Case cases[] = {
      {"an article without its end", "a.html", good + "<dl id=\"b\"><dt>kato</dt>\n", 30, "article has no end",
       "bona 1a0\n"},
      {"an article running into the next", "a.html", "<dl id=\"b\"><dt>kato</dt>\n" + good, 0,
       "no \"</dl>\" before the next article at byte 25", "bona 1a25\n"},
      {"a word too long for the index", "a.html", good + "<dl id=\"b\"><dt>" + std::string(80, 'o') + "</dt></dl>", 45,
       "is 80 bytes, more than the 79 an index word holds", "bona 1a0\n"},
      {"a long word after CR LF lines", "a.html",
       good + "<dl id=\"b\">\r\n\r\n<dt>" + std::string(85, 'o') + "</dt></dl>", 49, "is 85 bytes", "bona 1a0\n"},
      {"the undefined byte 0x98", "a.html", good + "<dl id=\"b\"><dt>ka\x98to</dt></dl>", 47,
       "byte 98 is undefined in windows-1251; the article at byte 30 is not indexed", "bona 1a0\n"},
      {"a control byte outside the articles", "a.html", good + "\x01", 30, "control byte 01 is not text", "bona 1a0\n"},
      {"a file in UTF-8", "a.html", good + "<dl id=\"b\"><dd>\xD0\xBA\xD0\xBE\xD1\x82</dd></dl>", 45,
       "are UTF-8, not windows-1251; the file is not indexed", ""},
      {"a name the search cannot reference", "a1.html", good, 0, "only reaches files named with ASCII letters", ""},
      {"a reference too long for the index", std::string(77, 'a') + ".html", "<p>kat</p>" + good, 10,
       "with its kind digit is 80 bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Indexed got = index_one(c.file, c.bytes);
    // ASSERT ends the test on a wrong count, so problems[0] is read only when exactly one problem
    // exists.
    ASSERT_EQ(got.problems.size(), 1u);
    EXPECT_EQ(got.problems[0].file, c.file);
    EXPECT_EQ(got.problems[0].offset, c.offset);
    EXPECT_NE(got.problems[0].message.find(c.message), std::string::npos) << got.problems[0].message;
    EXPECT_EQ(got.index, c.want);
  }
}

TEST(IndexBuilder, SortsHeadwordsAndReferencesByUnsignedBytes) {
  indexer::IndexWords words;
  // Six entries, one of them a repeated ("ab", "1b10").
  words.entries = {{"\xE0\xE1", "2b9"}, {"zo", "1b10"}, {"ab", "3a1"}, {"ab", "1b10"}, {"ab", "1b9"}, {"ab", "1b10"}};
  std::size_t lines = 0;
  std::size_t references = 0;
  // Bytes compare as unsigned, so "\xE0\xE1" comes after "zo". References sort as text, so "1b10"
  // comes before "1b9". The duplicate is kept once, which leaves 5 references.
  EXPECT_EQ(indexer::format_index(words, &lines, &references), "ab 1b10 1b9 3a1\nzo 1b10\n\xE0\xE1 2b9\n");
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(references, 5u);
}

TEST(IndexBuilder, ComparesIndexesLineByLine) {
  EXPECT_TRUE(indexer::compare_index("a 1a0\n", "a 1a0\n").same);
  const indexer::IndexDifference changed = indexer::compare_index("a 1a0\nb 1a0\n", "a 1a0\nc 1a0\n");
  EXPECT_FALSE(changed.same);
  // Line numbers count from 1 and name the first line that differs.
  EXPECT_EQ(changed.line, 2u);
  EXPECT_EQ(changed.expected, "b 1a0");
  EXPECT_EQ(changed.found, "c 1a0");
  const indexer::IndexDifference shorter = indexer::compare_index("a 1a0\nb 1a0\n", "a 1a0\n");
  EXPECT_EQ(shorter.line, 2u);
  // When found ends first, the missing line is reported as empty.
  EXPECT_EQ(shorter.found, "");
}

// --- The program -------------------------------------------------------------------------------

using testsupport::ProgramRun;
using testsupport::run_tavos_index;

TEST(TavosIndex, WritesTheIndexInPlaceReportsWhatItLeftOutAndChecks) {
  testsupport::TempDir dir;
  dir.write("a.html", "<dl id=\"a\"><dt>kato</dt></dl>\n<dl id=\"b\"><dt>hundo</dt>\n");
  dir.write("Tavo.html", "<html><body>Tavo</body></html>\n");
  dir.write("notes.txt", "<dl id=\"n\"><dt>nenio</dt></dl>\n");

  ProgramRun built = run_tavos_index(dir.path());
  // The unfinished second article makes the exit status 1, yet the index is still written with
  // what could be read.
  EXPECT_EQ(built.status, 1) << built.output;
  EXPECT_NE(built.output.find(dir.path() + "/a.html: byte 30: article has no end"), std::string::npos) << built.output;
  EXPECT_EQ(dir.read("index.ind"), "kato 1a0\n");
  std::vector<std::string> names = testsupport::TempDir::list_dir(dir.path());
  std::sort(names.begin(), names.end());
  // notes.txt is no .html page and Tavo.html holds no article; only index.ind and kapvortoj are
  // added.
  EXPECT_EQ(names, (std::vector<std::string>{"Tavo.html", "a.html", "index.ind", "kapvortoj", "notes.txt"}))
      << "a temporary file is left";

  ProgramRun checked = run_tavos_index("--check " + dir.path());
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("is up to date"), std::string::npos) << checked.output;

  dir.write("a.html", "<dl id=\"a\"><dt>kato</dt></dl>\n<dl id=\"b\"><dt>hundo</dt></dl>\n");
  checked = run_tavos_index("--check " + dir.path());
  EXPECT_EQ(checked.status, 1);
  // Both articles are now complete. hundo sorts first, at offset 30, the length of the first
  // article's line.
  EXPECT_NE(checked.output.find("out of date: line 1 is \"kato 1a0\", should be \"hundo 1a30\""), std::string::npos)
      << checked.output;
  EXPECT_EQ(dir.read("index.ind"), "kato 1a0\n") << "--check writes nothing";

  built = run_tavos_index("--quiet " + dir.path());
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_EQ(built.output, "");
  // --quiet prints nothing and exits 0 once nothing is left out.
  EXPECT_EQ(dir.read("index.ind"), "hundo 1a30\nkato 1a0\n");
}

TEST(TavosIndex, AnswersHelpVersionAndUsageErrors) {
  struct Case {
    const char* arguments;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"--help", 0, "usage: tavos-index"},
      {"--version", 0, "tavos-index "},
      {"", 2, "needs one directory"},
      {"--bogus x", 2, "unknown option --bogus"},
      {"--import onlyone", 2, "--import needs a source and a target directory"},
      {"/nonexistent/tavos-dir", 2, "cannot read the directory /nonexistent/tavos-dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = run_tavos_index(c.arguments);
    // Usage errors exit with 2; --help and --version exit with 0.
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
  }
}

TEST(IndexArticleFile, ReportsUpperCaseMarkupThatTheSearchTakesForText) {
  const Indexed got =
      index_one("a.html", "<DL id=\"a\"><DT>akvo</DT><dd>x</dd></dl>\n<dl id=\"b\"><DT>bovo</dt></dl>\n");
  std::vector<std::string> problems;
  for (const IndexProblem& problem : got.problems) problems.push_back(indexer::format_problem(problem));
  // Each upper-case tag is reported once, at its first offset, with a count when it occurs more
  // than once. The second "<DT" is in article b.
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "a.html: byte 0: markup \"<DL\" is in upper case; the search reads only \"<dl\" "
                          "and takes it for text",
                          "a.html: byte 11: markup \"<DT\" is in upper case (2 times); the search reads only \"<dt\" "
                          "and takes it for text",
                          "a.html: byte 19: markup \"</DT\" is in upper case; the search reads only \"</dt\" "
                          "and takes it for text",
                      }));
  // A page without any article is not the index's business, whatever its markup.
  EXPECT_TRUE(index_one("b.html", "<P><A HREF=\"x\">X</A></P>\n").problems.empty());
}

}  // namespace
