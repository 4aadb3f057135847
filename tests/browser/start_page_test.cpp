// The start page in real browsers (headless Chromium and Firefox, each when installed): it searches
// while one types, keeps the search in the address, says when nothing is found and offers the nearest
// headwords; a Russian word and an inflected word find their articles; the keys and the last searches
// work; it fits a phone's screen; the result pages read well in light and dark; the sample's images
// and links work; the dictionary can be added as a search engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "driver.h"
#include "index/headword_list.h"
#include "support/server.h"

namespace {

using browsertest::Browser;
using browsertest::BrowserKind;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

// The state of the start page in one line, fields from..to (JavaScript's slice) of: the address's
// fragment, the search whose result page is shown (or "hidden"), the text of its first mark (or
// "-"), and whether the hint shows with its first word.
std::string start_page_state(int from = 0, int to = 4) {
  return R"(
    const results = document.getElementById('rezulto');
    const hint = document.getElementById('sugesto');
    const shown = results.dataset.shown;
    const mark = shown && results.querySelector('span.found');
    const word = hint.querySelector('a');
    return [location.hash || '(none)',
            shown ? '?' + decodeURIComponent(results.dataset.query) : 'hidden',
            mark ? mark.textContent : '-',
            hint.hidden ? 'no hint' : 'hint ' + (word ? word.textContent : '-')].slice()" +
         std::to_string(from) + ", " + std::to_string(to) + ").join(' | ');";
}

// About the size of a whole dictionary's index: the lines of `sample` among made-up ones, `lines` in all.
std::string large_index(const std::string& sample, std::size_t count) {
  std::set<std::string> lines;
  for (std::size_t at = 0; at < sample.size();) {
    const std::size_t end = sample.find('\n', at);
    lines.insert(sample.substr(at, end - at));
    at = end + 1;
  }
  std::mt19937 random(12345);
  const std::string letters = "abcdefghijklmnoprstuvz";
  while (lines.size() < count) {
    std::string word;
    for (unsigned n = 4 + random() % 10; n > 0; --n) word += letters[random() % letters.size()];
    lines.insert(word + " 1a" + std::to_string(random() % 5000) + " 2b" + std::to_string(random() % 5000));
  }
  std::string index;
  for (const std::string& line : lines) index += line + "\n";
  return index;
}

class StartPage : public ::testing::TestWithParam<BrowserKind> {
 protected:
  void SetUp() override {
    if (!browsertest::installed(GetParam())) GTEST_SKIP() << GetParam().executable << " is not installed";
    std::filesystem::copy(std::string(TAVOS_SOURCE_DIR) + "/data/sample", data_.path(),
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(server_.start());
    std::string why;
    browser_ = browsertest::start_browser(GetParam(), profile_.path(), why);
    ASSERT_NE(browser_, nullptr) << why;
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }

  // Runs `script` until it returns `want` or `timeout` passes; gives what it returned last.
  // With `want` empty: until it returns anything but "waiting".
  std::string wait_for(const std::string& script, const std::string& want, std::chrono::seconds timeout = 15s) {
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline; ++round) {
      last = browser_->run(script).value_or("(failed: " + browser_->error() + ")");
      if (want.empty() ? last != "waiting" && !last.starts_with("(failed") : last == want) break;
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  std::string run(const std::string& script) {
    return browser_->run(script).value_or("(failed: " + browser_->error() + ")");
  }

  // Loads the start page anew and switches the options named in `options` (letters) over.
  void open_start_page(const std::string& options = "") {
    ASSERT_TRUE(browser_->navigate(url("/Tavo.html"))) << browser_->error();
    for (char name : options) {
      ASSERT_EQ(run(std::string("document.forms[0].elements.") + name + ".click(); return 'ok';"), "ok");
    }
  }

  // Once the results for the field's text `typed` are placed: the id of the first article shown (or
  // "nothing") and the line that names the form shown instead of the text (or "-").
  std::string shown_for(const std::string& typed) {
    return wait_for("const typed = " + browsertest::json_quote(typed) + ";" + R"(
      const results = document.getElementById('rezulto');
      if (results.dataset.shown !== typed || document.forms[0].elements.s.value !== typed) return 'waiting';
      const dl = results.querySelector('dl');
      const line = results.querySelector('p.derivo');
      return (dl ? dl.id : 'nothing') + ' | ' + (line ? line.textContent : '-');)",
                    "", 15s);
  }

  std::string field_and_options() {
    return run(R"(const f = document.forms[0];
                  return f.elements.s.value + ' ' + ['p', 'v', 't', 'e', 'k'].filter(n => f.elements[n].checked).join('');)");
  }

  TempDir data_;
  Server server_{data_.path()};
  TempDir profile_;
  std::unique_ptr<Browser> browser_;
};

TEST_P(StartPage, TypingShowsTheResultsAndKeepsTheSearchInTheAddress) {
  struct Case {
    const char* options;  // switched over before typing; v is on from the start
    const char* typed;
    const char* hash;   // the address's fragment afterwards
    const char* frame;  // the search whose page is shown, decoded
    const char* mark;   // the first marked word shown
  };
  const Case cases[] = {
      {"", "kato", "#s=kato&v=on", "?s=kato&v=on", "kat/o"},
      // Typed as the letter itself: sent as UTF-8, which the server reads as x-notation.
      {"", "ĉeval", "#s=%C4%89eval&v=on", "?s=ĉeval&v=on", "ĉeval/o"},
      {"", "sxip", "#s=sxip&v=on", "?s=sxip&v=on", "ŝip/o"},
      {"t", "кошк", "#s=%D0%BA%D0%BE%D1%88%D0%BA&v=on&t=on", "?s=кошк&v=on&t=on", "кошка"},
      {"p", "bona", "#s=bona&p=on&v=on", "?s=bona&p=on&v=on", "bon/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open_start_page(c.options);
    ASSERT_TRUE(browser_->type("input[name=s]", c.typed)) << browser_->error();
    const std::string want = std::string(c.hash) + " | " + c.frame + " | " + c.mark + " | no hint";
    EXPECT_EQ(wait_for(start_page_state(), want), want);
  }
  EXPECT_TRUE(TempDir::list_dir(server_.temp_dir()).empty());
}

TEST_P(StartPage, OneSearchIsOneStepOfHistoryAndBackAndForwardFollowIt) {
  open_start_page();
  const std::string before = run("return history.length;");
  ASSERT_TRUE(browser_->type("input[name=s]", "ĉeval"));
  ASSERT_EQ(wait_for(start_page_state(), "#s=%C4%89eval&v=on | ?s=ĉeval&v=on | ĉeval/o | no hint"),
            "#s=%C4%89eval&v=on | ?s=ĉeval&v=on | ĉeval/o | no hint");
  // More typing amends the same step instead of adding one per pause.
  ASSERT_TRUE(browser_->type("input[name=s]", "o"));
  ASSERT_EQ(wait_for(start_page_state(), "#s=%C4%89evalo&v=on | ?s=ĉevalo&v=on | ĉeval/o | no hint"),
            "#s=%C4%89evalo&v=on | ?s=ĉevalo&v=on | ĉeval/o | no hint");
  EXPECT_EQ(run("return history.length;"), std::to_string(std::stoi(before) + 1));

  run("history.back(); return '';");
  EXPECT_EQ(wait_for(start_page_state(), "(none) | hidden | - | no hint"), "(none) | hidden | - | no hint");
  EXPECT_EQ(field_and_options(), " v");
  run("history.forward(); return '';");
  EXPECT_EQ(wait_for(start_page_state(), "#s=%C4%89evalo&v=on | ?s=ĉevalo&v=on | ĉeval/o | no hint"),
            "#s=%C4%89evalo&v=on | ?s=ĉevalo&v=on | ĉeval/o | no hint");
  EXPECT_EQ(field_and_options(), "ĉevalo v");
}

TEST_P(StartPage, AnAddressWithASearchFillsTheFormAndShowsTheResult) {
  struct Case {
    const char* fragment;
    const char* form;   // the field and the options switched on
    const char* frame;  // the search whose page is shown, decoded
    const char* mark;
  };
  const Case cases[] = {
      {"#s=%C4%89apelo&v=on&t=on", "ĉapelo vt", "?s=ĉapelo&v=on&t=on", "ĉapel/o"},
      // A search written in windows-1251, as the server's own links write it.
      {"#s=%F8%EB%FF%EF%E0&t=on", "шляпа t", "?s=шляпа&t=on", "шляпа"},
      {"#s=sxton&p=on&v=on&e=on&k=on", "sxton pvek", "?s=sxton&p=on&v=on&e=on&k=on",
       "-"},  // no headword is just "sxton"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    ASSERT_TRUE(browser_->navigate(url("/Tavo.html") + c.fragment)) << browser_->error();
    const std::string want = std::string(c.frame) + " | " + c.mark;
    EXPECT_EQ(wait_for(start_page_state(1, 3), want), want);
    EXPECT_EQ(field_and_options(), c.form);
    ASSERT_TRUE(browser_->navigate("about:blank"));
  }
}

TEST_P(StartPage, NothingFoundSaysSoAndOffersTheNearestHeadwords) {
  struct Case {
    const char* options;
    const char* typed;
    const char* nearest;  // the first headword offered
  };
  const Case cases[] = {
      {"", "elefano", "elefanto"}, {"", "ĉelo", "ĉielo"}, {"", "kastastrofo", "katastrofo"},
      {"p", "bato", "boato"},       // exact: whole words; of abato, boato, kato the same first letter wins
      {"t", "котонок", "котенок"},  // among the translations, with yo filed as ye
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open_start_page(c.options);
    ASSERT_TRUE(browser_->type("input[name=s]", c.typed));
    const std::string offered = std::string("- | hint ") + c.nearest;
    EXPECT_EQ(wait_for(start_page_state(2), offered), offered);
    // The server's page has no article; the style sheet says so.
    EXPECT_EQ(run(R"(const results = document.getElementById('rezulto');
                     return results.querySelectorAll('dl').length + ' ' + getComputedStyle(results, '::before').content;)"),
              "0 \"Nenio trovita \u00b7 \u041d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 "
              "\u043d\u0430\u0439\u0434\u0435\u043d\u043e\"");

    // Following the offered word searches it, as a new step of history.
    run("document.querySelector('#sugesto a').click(); return '';");
    const std::string found = std::string(c.nearest) + " found, hint hidden";
    EXPECT_EQ(wait_for(R"(const results = document.getElementById('rezulto');
                          return document.forms[0].elements.s.value + (results.querySelector('dl') ? ' found' : ' nothing') +
                                 (document.getElementById('sugesto').hidden ? ', hint hidden' : ', hint shown');)",
                       found),
              found);
    run("history.back(); return '';");
    EXPECT_EQ(wait_for("return document.forms[0].elements.s.value;", c.typed), c.typed);
  }
}

TEST_P(StartPage, ARussianWordSearchesTheTranslationsUnlessTheOptionsWereChosen) {
  constexpr const char* NOTE = R"(return document.getElementById('auto').classList.contains('montrata') + ' ' +
                                         document.forms[0].elements.t.checked;)";
  // Only "vortoj" is on: a Russian word is no headword, so its translations are searched too, and
  // the line beside the options says so.
  open_start_page();
  ASSERT_TRUE(browser_->type("input[name=s]", "лошадь"));
  EXPECT_EQ(shown_for("лошадь"), "cxeval | -");
  EXPECT_EQ(run(NOTE), "true false");
  EXPECT_EQ(run("return location.hash;"), "#s=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D1%8C&v=on");
  // An Esperanto word takes the options as they are.
  run("const f = document.forms[0].elements.s; f.value = ''; f.dispatchEvent(new Event('input')); return '';");
  ASSERT_TRUE(browser_->type("input[name=s]", "kato"));
  EXPECT_EQ(shown_for("kato"), "kat | -");
  EXPECT_EQ(run(NOTE), "false false");

  // Options set by hand (here "tradukoj" on and off again) are taken as they are.
  open_start_page("tt");
  ASSERT_TRUE(browser_->type("input[name=s]", "лошадь"));
  EXPECT_EQ(shown_for("лошадь"), "nothing | -");
  EXPECT_EQ(run(NOTE), "false false");
}

TEST_P(StartPage, AnInflectedWordFindsItsHeadwordAndSaysSo) {
  struct Case {
    const char* typed;
    const char* shown;  // the first article and the line above it
  };
  const Case cases[] = {
      {"ĉevalojn", "cxeval | ĉevalo — por «ĉevalojn»"},
      {"ĉevaloj", "cxeval | ĉevalo — por «ĉevaloj»"},
      {"belajn", "bel | bela — por «belajn»"},
      {"iris", "ir | iri — por «iris»"},
      {"manĝos", "mangx | manĝi — por «manĝos»"},
      {"kantu", "kant | kanti — por «kantu»"},
      {"belo", "bel | bela — por «belo»"},  // the other word classes of the root
      {"лошади", "cxeval | лошадь — por «лошади»"},
      // A headword that is there is shown as it is, even where it ends like an inflected form.
      {"ĝis", "gxis | -"},
      {"bela", "bel | -"},
      {"kanti", "kant | -"},
      // Nothing near: nothing found, and no line.
      {"qqqojn", "nothing | -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open_start_page();
    ASSERT_TRUE(browser_->type("input[name=s]", c.typed));
    EXPECT_EQ(shown_for(c.typed), c.shown);
  }
}

TEST_P(StartPage, KeysWalkTheSuggestionsAndTheLastSearchesShowAndClear) {
  constexpr const char* FOCUS = R"(const e = document.activeElement;
                                   return e.name === 's' ? 'field "' + e.value + '"' : e.tagName + ' ' + e.textContent;)";
  constexpr const char* RECENT = R"(const recent = document.getElementById('lastaj');
                                    return recent.hidden ? 'hidden' : recent.querySelector('.vortoj').textContent;)";
  open_start_page();
  EXPECT_EQ(run(RECENT), "hidden");
  // "/" goes to the box from anywhere else, and is not typed into it.
  run("document.activeElement.blur(); return '';");
  ASSERT_TRUE(browser_->press("/")) << browser_->error();
  EXPECT_EQ(run(FOCUS), "field \"\"");

  // Down and up walk the nearest headwords; Enter in the box takes the first.
  ASSERT_TRUE(browser_->type("input[name=s]", "elefano"));
  ASSERT_EQ(wait_for(start_page_state(2), "- | hint elefanto"), "- | hint elefanto");
  ASSERT_TRUE(browser_->press("ArrowDown"));
  EXPECT_EQ(run(FOCUS), "A elefanto");
  ASSERT_TRUE(browser_->press("ArrowUp"));
  EXPECT_EQ(run(FOCUS), "field \"elefano\"");
  ASSERT_TRUE(browser_->press("Enter"));
  EXPECT_EQ(shown_for("elefanto"), "elefant | -");

  // Esc empties the box and the results at once; the searches kept so far show, the last first.
  ASSERT_TRUE(browser_->press("Escape"));
  EXPECT_EQ(run(R"(const results = document.getElementById('rezulto');
                   return document.forms[0].elements.s.value + '|' + results.dataset.shown + '|' + results.childNodes.length;)"),
            "||0");
  ASSERT_TRUE(browser_->type("input[name=s]", "kato"));
  EXPECT_EQ(shown_for("kato"), "kat | -");
  ASSERT_TRUE(browser_->press("Enter"));  // Enter keeps the search shown
  ASSERT_TRUE(browser_->press("Escape"));
  EXPECT_EQ(run(RECENT), "kato · elefanto");
  EXPECT_EQ(run(FOCUS), "field \"\"");

  // They outlive the page, and the arrows walk them too.
  open_start_page();
  EXPECT_EQ(run(RECENT), "kato · elefanto");
  run("document.forms[0].elements.s.focus(); return '';");
  ASSERT_TRUE(browser_->press("ArrowDown"));
  ASSERT_TRUE(browser_->press("ArrowDown"));
  EXPECT_EQ(run(FOCUS), "A elefanto");
  ASSERT_TRUE(browser_->press("Enter"));
  EXPECT_EQ(shown_for("elefanto"), "elefant | -");
  EXPECT_EQ(run(RECENT), "hidden");  // not while the box holds a search

  // Cleared, they stay cleared.
  ASSERT_TRUE(browser_->press("Escape"));
  run("document.querySelector('#lastaj button').click(); return '';");
  EXPECT_EQ(run(RECENT), "hidden");
  open_start_page();
  EXPECT_EQ(run(RECENT), "hidden");
  EXPECT_EQ(run("return String(localStorage.length);"), "0");
}

// On a phone's screen (360 x 740 CSS pixels, as a phone lays pages out): nothing scrolls sideways,
// no text is under 16 px, and every control is at least 40 px high; the start page, a result and a
// suggestion are kept as pictures in build/artifacts/.
TEST_P(StartPage, FitsAPhoneScreen) {
  if (!browser_->set_viewport(360, 740, true))
    GTEST_SKIP() << GetParam().name << " cannot be laid out 360 px wide: " << browser_->error();
  constexpr const char* MEASURE = R"(
    const visible = e => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
    const name = e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className : '');
    const small = new Set(), low = new Set();
    for (const e of document.body.querySelectorAll('*')) {
      if (!visible(e)) continue;
      const text = [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim());
      if (text && parseFloat(getComputedStyle(e).fontSize) < 16) small.add(name(e));
      if (e.matches('input, button, select, textarea') && e.getBoundingClientRect().height < 40) low.add(name(e));
    }
    const wide = document.documentElement.scrollWidth > innerWidth ? 'scrolls sideways ' + document.documentElement.scrollWidth : 'fits';
    return [innerWidth, wide, 'small: ' + ([...small].join(' ') || '-'), 'low: ' + ([...low].join(' ') || '-')].join(' | ');)";
  const std::string fits = "360 | fits | small: - | low: -";
  const std::string pictures = std::string(TAVOS_ARTIFACT_DIR) + "/start-page-" + GetParam().name;

  open_start_page();
  EXPECT_EQ(run(MEASURE), fits);
  EXPECT_TRUE(browser_->screenshot(pictures + "-360.png")) << browser_->error();

  ASSERT_TRUE(browser_->type("input[name=s]", "ĉevalojn"));
  EXPECT_EQ(shown_for("ĉevalojn"), "cxeval | ĉevalo — por «ĉevalojn»");
  EXPECT_EQ(run(MEASURE), fits);
  EXPECT_TRUE(browser_->screenshot(pictures + "-360-result.png")) << browser_->error();

  open_start_page();
  ASSERT_TRUE(browser_->type("input[name=s]", "kastastrofo"));
  ASSERT_EQ(wait_for(start_page_state(2), "- | hint katastrofo"), "- | hint katastrofo");
  EXPECT_EQ(run(MEASURE), fits);
  EXPECT_TRUE(browser_->screenshot(pictures + "-360-suggestion.png")) << browser_->error();
}

TEST_P(StartPage, OffersHeadwordsQuicklyFromALargeIndex) {
  // The sample's lines among 100000 made-up ones, and no headword list (an index made by an older
  // tavos-index): the whole index serves.
  const std::string index = large_index(data_.read("index.ind"), 100000);
  ASSERT_GT(index.size(), 2'000'000u);
  data_.write("index.ind", index);
  std::filesystem::remove_all(data_.path() + "/kapvortoj");

  open_start_page();
  ASSERT_TRUE(browser_->type("input[name=s]", "elefano"));
  EXPECT_EQ(wait_for(start_page_state(2), "- | hint elefanto", 30s), "- | hint elefanto");
  // Loading the index, taking it apart and ranking its words, in milliseconds.
  const int ms = std::stoi(run("return document.getElementById('sugesto').getAttribute('data-ms');"));
  EXPECT_LT(ms, 3000);
  // Once loaded, the index serves every later search at once: it is fetched once only.
  ASSERT_TRUE(browser_->type("input[name=s]", "x"));
  EXPECT_EQ(wait_for(start_page_state(1), "?s=elefanox&v=on | - | hint elefanto", 30s),
            "?s=elefanox&v=on | - | hint elefanto");
  EXPECT_LT(std::stoi(run("return document.getElementById('sugesto').getAttribute('data-ms');")), 1000);
  EXPECT_EQ(run("return performance.getEntriesByType('resource').filter(e => e.name.endsWith('/index.ind')).length;"),
            "1");
}

TEST_P(StartPage, OffersHeadwordsFromAFewPartsOfALargeHeadwordList) {
  const std::string index = large_index(data_.read("index.ind"), 100000);
  data_.write("index.ind", index);
  std::filesystem::remove_all(data_.path() + "/kapvortoj");
  std::size_t list_bytes = 0;
  for (const indexer::HeadwordFile& file : indexer::make_headword_list(index)) {
    data_.write("kapvortoj/" + file.name, file.bytes);
    list_bytes += file.bytes.size();
  }
  ASSERT_GT(list_bytes, 1'000'000u);

  struct Case {
    const char* options;
    const char* typed;
    const char* nearest;
  };
  const Case cases[] = {
      {"", "elefano", "elefanto"},
      {"", "kastastrofo", "katastrofo"},  // a letter too many in the third place
      {"", "ĉelo", "ĉielo"},              // a letter missing in the second
      {"t", "котонок", "котенок"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open_start_page(c.options);
    ASSERT_TRUE(browser_->type("input[name=s]", c.typed));
    const std::string offered = std::string("- | hint ") + c.nearest;
    EXPECT_EQ(wait_for(start_page_state(2), offered), offered);
    // Only a few parts of the list came, and nothing of the index.
    const std::string fetched = run(R"(
      const entries = performance.getEntriesByType('resource');
      const list = entries.filter(e => e.name.includes('/kapvortoj/'));
      const bytes = list.reduce((sum, e) => sum + (e.encodedBodySize || e.transferSize || 0), 0);
      return (bytes > 0 && bytes <= 200 * 1024 ? 'a few parts' : bytes + ' bytes of the list') + ', ' +
             entries.filter(e => e.name.endsWith('/index.ind')).length + ' of the index';)");
    EXPECT_EQ(fetched, "a few parts, 0 of the index");
  }
}

// The result pages themselves in both colour schemes: marks, rules and the empty-page message stand
// out from the page by a readable contrast.
TEST_P(StartPage, ResultPagesReadWellInLightAndDark) {
  constexpr const char* MEASURE = R"(
    const rgb = c => (c.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
    const lum = c => { const [r, g, b] = rgb(c).map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
                       return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    const contrast = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return ((x + 0.05) / (y + 0.05)).toFixed(1); };
    const page = getComputedStyle(document.body).backgroundColor;
    const style = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo || null);
    const out = {page: lum(page).toFixed(2)};
    if (document.querySelector('span.found')) {
      out.mark = contrast(style('span.found').color, style('span.found').backgroundColor);
      out.rule = contrast(style('hr:not([size])').borderTopColor, page);
      out.thick = contrast(style('hr[size]').borderTopColor, page);
    } else {
      const before = style('body > div', '::before');
      out.message = before.content;
      out.contrast = contrast(before.color, page);
    }
    return JSON.stringify(out);)";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ASSERT_TRUE(browser_->set_dark(dark)) << browser_->error();
    ASSERT_TRUE(browser_->navigate(url("/?s=kato&v=on&t=on")));
    std::optional<browsertest::Json> found = browsertest::parse_json(run(MEASURE));
    ASSERT_TRUE(found.has_value());
    const double page = std::stod(found->get("page")->string);
    if (dark)
      EXPECT_LT(page, 0.1);
    else
      EXPECT_GT(page, 0.8);
    EXPECT_GE(std::stod(found->get("mark")->string), 7.0);
    EXPECT_GE(std::stod(found->get("rule")->string), 1.5);
    EXPECT_GE(std::stod(found->get("thick")->string), 2.0);

    ASSERT_TRUE(browser_->navigate(url("/?s=qqq&v=on")));
    std::optional<browsertest::Json> empty = browsertest::parse_json(run(MEASURE));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->get("message")->string,
              "\"Nenio trovita \u00b7 \u041d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 "
              "\u043d\u0430\u0439\u0434\u0435\u043d\u043e\"");
    EXPECT_GE(std::stod(empty->get("contrast")->string), 4.5);
  }
}

TEST_P(StartPage, EveryImageOfTheSampleShowsAndEveryLinkFindsItsPageAndArticle) {
  ASSERT_TRUE(browser_->navigate(url("/Tavo.html")));
  const std::string report = run(R"(
    const decoder = new TextDecoder('windows-1251');
    const pages = new Map();
    const load = async address => {
      const file = new URL(address, location.href).pathname;
      if (!pages.has(file)) {
        const response = await fetch(file);
        pages.set(file, response.ok ? new DOMParser().parseFromString(decoder.decode(await response.arrayBuffer()), 'text/html') : null);
      }
      return pages.get(file);
    };
    const problems = [];
    let images = 0, links = 0;
    const letterPages = [...document.querySelectorAll('ul.letters a')].map(a => a.getAttribute('href'));
    for (const name of ['Tavo.html', ...letterPages]) {
      const doc = await load(name);
      if (!doc) { problems.push(name + ' missing'); continue; }
      for (const img of doc.querySelectorAll('img')) {
        ++images;
        const picture = new Image();
        picture.src = new URL(img.getAttribute('src'), location.href).href;
        try { await picture.decode(); } catch (e) { problems.push(name + ': image ' + img.getAttribute('src')); }
      }
      for (const a of doc.querySelectorAll('a[href]')) {
        const href = a.getAttribute('href');
        if (/^(https?:|\/\?)/.test(href)) continue;  // the online edition; searches
        ++links;
        const [file, id] = href.split('#');
        const target = await load(file || name);
        if (!target) problems.push(name + ': ' + href + ' leads nowhere');
        else if (id && !target.getElementById(id)) problems.push(name + ': ' + href + ' has no such article');
      }
    }
    return images + ' images, ' + (links > 500 ? 'many links' : links + ' links') +
           (problems.length ? '\n' + problems.join('\n') : '');)");
  EXPECT_EQ(report, "2 images, many links");
}

TEST_P(StartPage, OffersTheDictionaryAsASearchEngine) {
  // The XML namespace of OpenSearch 1.1 descriptions.
  const std::string opensearch_ns = "http://a9.com/-/\x73pec/opensearch/1.1/";
  ASSERT_TRUE(browser_->navigate(url("/Tavo.html")));
  const std::string description = run("const ns = '" + opensearch_ns + R"(';
    const link = document.querySelector('link[rel="search"]');
    if (!link || link.type !== 'application/opensearchdescription+xml') return 'no search link';
    const xml = new DOMParser().parseFromString(await (await fetch(link.href)).text(), 'application/xml');
    const root = xml.documentElement;
    if (xml.querySelector('parsererror') || root.localName !== 'OpenSearchDescription') return 'not a description';
    const one = name => { const e = xml.getElementsByTagNameNS(ns, name)[0]; return e ? e.textContent : '-'; };
    const url = [...xml.getElementsByTagNameNS(ns, 'Url')].find(u => u.getAttribute('type') === 'text/html');
    return [root.namespaceURI, link.title, one('ShortName'), one('InputEncoding'), url ? url.getAttribute('template') : '-'].join(' ');)");
  EXPECT_EQ(description, opensearch_ns + " Tavo Tavo UTF-8 http://localhost:9999/Tavo.html#s={searchTerms}&v=on");

  // What a browser opens when one searches "ĉapelo" with it, here on the test's port: the start page,
  // with the search in its box and its results under it.
  ASSERT_TRUE(browser_->navigate(url("/Tavo.html#s=%C4%89apelo&v=on")));
  EXPECT_EQ(wait_for(R"(const results = document.getElementById('rezulto');
    const found = results.querySelector('span.found');
    return results.dataset.shown === document.forms[0].elements.s.value && found ? found.textContent : 'waiting';)",
                     "\u0109apel/o"),
            "\u0109apel/o");
  EXPECT_EQ(run("return document.forms[0].elements.s.value;"), "\u0109apelo");
}

// A long result page is placed in parts: every article of it ends up in the results, in the order
// of the server's page, and the first ones show with the first paint.
TEST_P(StartPage, ALongResultPageIsPlacedWholeInItsOrder) {
  std::string articles = "<html><body>\n";
  for (int i = 0; i < 300; ++i) {
    articles += "<dl id=\"zz" + std::to_string(i) + "\"><dt>zzvorto" + std::string(1, static_cast<char>('a' + i % 20)) +
                "</dt><dd>" + std::string(300, 'x') + " \xE2\xEE\xE4\xE0</dd></dl>\n";
  }
  data_.write("zz.html", articles + "</body></html>\n");
  const std::string command = std::string(TAVOS_INDEX_BINARY) + " --quiet " + data_.path();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  open_start_page();
  ASSERT_TRUE(browser_->type("input[name=s]", "zzvorto"));
  const std::string ids = R"(
      return [...document.getElementById('rezulto').querySelectorAll('dl')].map(d => d.id).join(' ');)";
  const std::string want = run(R"(
      const bytes = await (await fetch('/?s=zzvorto&v=on')).arrayBuffer();
      const page = new DOMParser().parseFromString(new TextDecoder('windows-1251').decode(bytes), 'text/html');
      return [...page.querySelectorAll('dl')].map(d => d.id).join(' ');)");
  ASSERT_EQ(std::count(want.begin(), want.end(), ' '), 299) << want.substr(0, 200);
  EXPECT_EQ(wait_for(ids, want), want);
  EXPECT_EQ(run("return document.getElementById('rezulto').querySelectorAll('span.found').length;"), "300");
}

// A dictionary that the import makes from pages without a start page of their own gets the kit: its
// start page searches as you type, Russian words included, and suggests from its headword list.
TEST_P(StartPage, AnImportedDictionaryGetsTheKitAndSearchesAsYouType) {
  TempDir source;
  source.write("a.html",
               "<html><head><meta charset=\"utf-8\"></head><body>\n<dl id=\"akv\">\n<dt>akvo</dt>\n"
               "<dd>\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0</dd>\n</dl>\n</body></html>\n");
  for (const auto& entry : std::filesystem::directory_iterator(data_.path())) std::filesystem::remove_all(entry.path());
  const std::string command =
      std::string(TAVOS_INDEX_BINARY) + " --import --quiet --title 'Mia vortaro' " + source.path() + " " + data_.path();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  open_start_page();
  EXPECT_EQ(run("return document.title;"), "Mia vortaro");
  ASSERT_TRUE(browser_->type("input[name=s]", "akv"));
  EXPECT_EQ(shown_for("akv"), "akv | -");
  run("const f = document.forms[0].elements.s; f.value = ''; f.dispatchEvent(new Event('input')); return '';");
  ASSERT_TRUE(browser_->type("input[name=s]", "вода"));
  EXPECT_EQ(shown_for("вода"), "akv | -");
}

INSTANTIATE_TEST_SUITE_P(Browsers, StartPage, ::testing::Values(browsertest::CHROMIUM, browsertest::FIREFOX),
                         [](const ::testing::TestParamInfo<BrowserKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
