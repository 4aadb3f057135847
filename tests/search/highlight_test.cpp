// Tests of hit highlighting: which part of a token is a word, how it is cleaned before matching, which
// markups and options select it, and where the marks go.
#include "search/highlight.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/search_support.h"

namespace {

using article::Token;

// One highlight run: the rewritten token text, the tag state left after the last call, and the
// cursor after each call, so a test can follow the walk step by step.
struct Highlighted {
  std::string text;
  int tag_state = 0;
  std::vector<std::size_t> cursors;  // after each call
};

// Runs the highlighter over `token` as the article copy does: call after call until the cursor
// reaches the terminator.
Highlighted highlight(const std::string& token_text, const char* options, const char* pattern, int tag_state = 0) {
  // The query is built from option letters and a pattern in the form the tests pass them, such as
  // "k" and "kat*".
  const search::Query query = testsupport::make_query(options, pattern);
  auto token = std::make_unique<Token>();
  // EXPECT rather than ASSERT: a text that cannot be set is reported as a failure, but the run
  // still goes on.
  EXPECT_TRUE(testsupport::set_token_text(*token, token_text));
  Highlighted out;
  out.tag_state = tag_state;
  // The loop ends at the terminator. The cap of 10000 calls stops a call that never brings the
  // cursor there, so the test fails instead of hanging.
  for (std::size_t cursor = 0; token->text[cursor] != '\0' && out.cursors.size() < 10000;) {
    // Each call starts where the previous call left the cursor. It may insert marks into the token
    // text and update tag_state for the markups it passes.
    search::highlight_token(query, out.tag_state, *token, cursor);
    out.cursors.push_back(cursor);
  }
  out.text = token->text;
  return out;
}

const std::string OPEN(article::FOUND_OPEN);
const std::string CLOSE(article::FOUND_CLOSE);
// Builds the expected form of a highlighted span: the open mark, the text, then the close mark.
std::string mark(const std::string& s) { return OPEN + s + CLOSE; }

TEST(Highlight, MarkLengthIsTheBytesOfBothMarks) {
  EXPECT_EQ(article::FOUND_OPEN, "<span class=\"found\">");
  EXPECT_EQ(article::FOUND_CLOSE, "</span>");
  // 27 is the 20 bytes of the open mark plus the 7 bytes of "</span>".
  EXPECT_EQ(article::MARK_LENGTH, 27u);
}

// The 13-byte token grows by 27 to 40 bytes. The first call stops at 3, after "<i>". The second
// marks "kato" and also passes "</i>", which puts it at 3 + 20 + 4 + 7 + 4 = 38. Then "," takes it
// to 39 and the blank to 40, the terminator.
TEST(Highlight, FirstWorkedExampleCallByCall) {
  const Highlighted got = highlight("<i>kato</i>, ", "k", "kat*");
  EXPECT_EQ(got.text, "<i>" + mark("kato") + "</i>, ");
  EXPECT_EQ(got.text.size(), 40u);
  EXPECT_EQ(got.cursors, (std::vector<std::size_t>{3, 38, 39, 40}));
  EXPECT_EQ(got.tag_state, 0);
  // With option "t" the same word is not marked, because it stands inside "<i>".
  EXPECT_EQ(highlight("<i>kato</i>, ", "t", "kat*").text, "<i>kato</i>, ");
}

// The attributed span and the "/" stay inside one mark, while the word is matched as the cleaned
// "kato". The 40-byte token grows to 67.
TEST(Highlight, HeadwordWorkedExample) {
  const Highlighted got = highlight("<dt><span class=\"rad\">kat</span>/o</dt>\n", "v", "kato*");
  EXPECT_EQ(got.text, "<dt>" + mark("<span class=\"rad\">kat</span>/o") + "</dt>\n");
  EXPECT_EQ(got.text.size(), 67u);
  EXPECT_EQ(got.tag_state, 0);
}

TEST(Highlight, WordsAreCleanedBeforeMatchingAndMarkedWhereTheyStand) {
  struct Case {
    const char* name;
    std::string token;
    const char* pattern;
    std::string want;
  };
  const Case cases[] = {
      {"plain word", "kato ", "kato", mark("kato") + " "},
      {"not matched", "katoj ", "kato", "katoj "},
      {"leading terminator", ",kato ", "kato", "," + mark("kato") + " "},
      {"leading markup", "<b>kato ", "kato", "<b>" + mark("kato") + " "},
      {"enclosing parentheses stay outside", "(kato), ", "kato", "(" + mark("kato") + "), "},
      {"open parenthesis only", "(kato ", "kato", "(" + mark("kato") + " "},
      {"close parenthesis only", "kato) ", "kato", mark("kato") + ") "},
      {"optional part marked whole", "kat(o) ", "kat", mark("kat(o)") + " "},
      {"guillemets stay outside", "&laquo;kato&raquo; ", "kato", "&laquo;" + mark("kato") + "&raquo; "},
      {"hyphen removed", "bon-venon ", "bonvenon", mark("bon-venon") + " "},
      {"capitals kept on the page", "KATO ", "kato", mark("KATO") + " "},
      {"accented letter in x-notation", "&#265;apelo ", "cxapelo", mark("&#265;apelo") + " "},
      {"em inside the mark", "<em>kato</em> ", "kato", mark("<em>kato</em>") + " "},
      {"span with attributes", "<span class=\"x\">kato</span>, ", "kato",
       "<span class=\"x\">" + mark("kato</span>") + ", "},
      {"span without attributes ends a word", "<span>kato</span> ", "kato", "<span>" + mark("kato</span>") + " "},
      {"other markup splits words (first)", "ka<b>to</b> ", "ka", mark("ka") + "<b>to</b> "},
      {"other markup splits words (second)", "ka<b>to</b> ", "to", "ka<b>" + mark("to") + "</b> "},
      {"other markup splits words (neither)", "ka<b>to</b> ", "kato", "ka<b>to</b> "},
      {"two words, two marks", "kato,kato ", "kato", mark("kato") + "," + mark("kato") + " "},
      {"removed texts leave nothing", "&mdash; * - \"", "*", "&mdash; * - \""},
      {"tab is no terminator (no match)", "kato\thundo ", "kato", "kato\thundo "},
      {"tab is no terminator (match)", "kato\thundo ", "kato*", mark("kato\thundo") + " "},
      {"an open entity runs to the token's end", "R&D ", "r&d*", mark("R&D ")},
      {"markup inside an entity is text", "&a<i>b; ", "&a<i>b;", mark("&a<i>b;") + " "},
      {"unclosed markup at the end", "kato<i", "kato", mark("kato") + "<i"},
      {"a star never begins at x", "cxapelo ", "c*", "cxapelo "},
  };
  // Every case uses option "t", which selects words outside the markups. The cursor check holds
  // only if the last call stopped exactly on the terminator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Highlighted got = highlight(c.token, "t", c.pattern);
    EXPECT_EQ(got.text, c.want);
    EXPECT_EQ(got.cursors.back(), got.text.size()) << "the last call leaves the cursor on the terminator";
  }
}

// Pattern "kato" against one word per token. tag_in seeds the state as if an earlier token had
// left a markup open.
TEST(Highlight, OptionsSelectWordsByTheMarkupsOpenAtThem) {
  struct Case {
    std::string token;
    const char* options;
    bool marked;
    int tag_in;
  };
  const Case cases[] = {
      {"<i>kato</i> ", "k", true, 0},
      {"<i>kato</i> ", "t", false, 0},
      {"<i>kato</i> ", "vet", false, 0},
      {"<dt>kato</dt> ", "v", true, 0},
      {"<dt>kato</dt> ", "kte", false, 0},
      {"<small>kato</small> ", "e", true, 0},
      {"<small>kato</small> ", "kvt", false, 0},
      {"<i><small>kato</small></i> ", "k", true, 0},
      {"<i><small>kato</small></i> ", "e", true, 0},
      {"<i><small>kato</small></i> ", "vt", false, 0},
      {"kato ", "t", true, 0},
      {"kato ", "kve", false, 0},
      {"kato ", "p", false, 0},
      {"kato ", "", false, 0},
      // Only the exact forms count.
      {"<i class=\"x\">kato ", "t", true, 0},
      {"<DT>kato ", "t", true, 0},
      // A "<dt>" left open by the article before.
      {"kato ", "t", false, article::TAG_DT},
      {"kato ", "v", true, article::TAG_DT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + " with options '" + c.options + "'");
    const std::string got = highlight(c.token, c.options, "kato", c.tag_in).text;
    // Finding the open mark anywhere is enough, because each token holds at most one word that
    // could match.
    EXPECT_EQ(got.find(article::FOUND_OPEN) != std::string::npos, c.marked) << got;
  }
}

// Options "kvte" and pattern "*" are used, but only the final tag state is compared, so the marks
// themselves do not matter here.
TEST(Highlight, TagStateFollowsTheSixMarkupsWithoutNesting) {
  struct Case {
    std::string token;
    int tag_in;
    int tag_out;
  };
  const Case cases[] = {
      {"<i>", 0, article::TAG_I},
      {"<i>a</i> ", 0, 0},
      {"<i><i>a</i>b ", 0, 0},  // no nesting count: one "</i>" closes both
      {"<dt>", article::TAG_I, article::TAG_I | article::TAG_DT},
      {"</dt>", article::TAG_I | article::TAG_DT, article::TAG_I},
      {"<small>a ", 0, article::TAG_SMALL},
      {"</small>", article::TAG_SMALL, 0},
      {"</i>", 0, 0},
      {"<i class=\"x\">", 0, 0},
      {"&x<i>; ", 0, 0},  // inside an entity stretch the markup is not seen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(highlight(c.token, "kvte", "*", c.tag_in).tag_state, c.tag_out);
  }
}

// The worst case for room: a token of TOKEN_TEXT_MAX bytes made of one-byte words, every one marked.
TEST(Highlight, AFullTokenOfOneByteWordsGetsEveryMark) {
  // Worst case for growth: every word in the token is one byte long, and each gains 27 bytes.
  std::string token;
  while (token.size() + 2 <= article::TOKEN_TEXT_MAX) token += "a,";
  token += "a";
  ASSERT_EQ(token.size(), article::TOKEN_TEXT_MAX);
  // A text of "a,"-pairs plus one "a" has (size + 1) / 2 words. For example, "a,a,a" has 5 bytes
  // and 3 words.
  const std::size_t words = (token.size() + 1) / 2;
  std::string want;
  // Commas separate the words and stay outside the marks.
  for (std::size_t i = 0; i < words; ++i) want += (i ? "," : "") + mark("a");
  EXPECT_EQ(highlight(token, "t", "a").text, want);
}

}  // namespace
