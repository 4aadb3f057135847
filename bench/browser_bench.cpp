// browser_bench.cpp - times the start page's search-as-you-type in one headless browser: the keystroke
// to the painted results, layout shift, frames of stale results, and the suggestions for a word that
// finds nothing. bench/browser runs it once per dictionary and browser and makes the table.
//
//   tavos_browser_bench --browser chromium|firefox --url URL --profile DIR
//                       --words FILE --misses FILE [--key-ms 80]
//
// URL is the start page on a running tavos; WORDS and MISSES hold one word a line (headwords to
// type, and misspelt headwords that find nothing). One line per measured word goes to standard
// output, tab-separated key=value fields; what goes wrong goes to standard error. The exit status is
// 0 when every word was measured, 1 when some failed, 2 when the browser or the page did not start.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../tests/browser/driver.h"

namespace {

using browsertest::Browser;
using browsertest::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the results of a typed word may take to show, after its last key.
constexpr auto SETTLE_TIMEOUT = 10s;
// Kept watching after the results showed, for a late frame that brings back older results.
constexpr auto AFTER_SETTLE = 600ms;
// How long suggestions may take after the last key of a misspelt word (the whole index may be read).
constexpr auto SUGGEST_TIMEOUT = 30s;
constexpr auto POLL = 50ms;

// The probe, run once per page load. It records the time of every keydown on the box (capture phase)
// and, on every animation frame, what the page shows against the text in the box. The time of a
// frame is taken by a message posted from its animation-frame callback, which runs once that frame
// is painted.
//
// What the page shows: a page says it in #rezulto's data-shown (the box text whose results are
// placed; "" when the box is empty). The frame-based start page has no such attribute: #rezulto is
// a frame whose document is the result page /?s=TEXT&..., so it shows TEXT once that document has
// loaded, and nothing while the frame is hidden.
constexpr const char* PROBE = R"JS(
if (window.__tavosBench) return 'ok ' + window.__tavosBench.kind();
const field = document.querySelector('input[name=s]');
const rez = document.getElementById('rezulto');
const hint = document.getElementById('sugesto');
if (!field || !rez) return 'no start page here: ' + location.href;
const B = {keys: [], frames: [], shifts: [], on: false, loop: 0, t0: 0, t1: Infinity};
window.__tavosBench = B;
B.kind = () => ('shown' in rez.dataset) ? 'data-shown' : (rez.tagName === 'IFRAME' ? 'frame' : 'unknown');
const decode = (v) => { v = v.replace(/\+/g, ' '); try { return decodeURIComponent(v); } catch (e) { return v; } };
B.shown = () => {
  if ('shown' in rez.dataset) return rez.dataset.shown;
  if (rez.tagName !== 'IFRAME' || rez.hidden) return '';
  let doc = null;
  try { doc = rez.contentDocument; } catch (e) { return ''; }
  if (!doc || doc.readyState !== 'complete') return '';
  const m = /[?&]s=([^&]*)/.exec(doc.location.search);
  return m ? decode(m[1]) : '';
};
B.hinted = () => !!hint && !hint.hidden && hint.getClientRects().length > 0 &&
  hint.querySelector('.vortoj a') !== null;
B.cls = PerformanceObserver.supportedEntryTypes.includes('layout-shift');
if (B.cls) {
  const inside = (node) => !!node && (node === rez || rez.contains(node));
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      // A source whose node is gone cannot be placed: it counts as outside.
      const outside = !e.sources || e.sources.length === 0 || e.sources.some((s) => !inside(s.node));
      B.shifts.push({t: e.startTime, v: e.value, outside});
    }
  }).observe({type: 'layout-shift'});
}
// The probe's own reckoning of layout shift, the same in every browser (Firefox has no layout-shift
// entries): on each frame, an element outside #rezulto whose place in the document moved since the
// last frame is unstable; the frame scores the share of the viewport covered by the bounding box of
// their old and new boxes (more than their union: an overestimate) times the longest move along
// either axis over the viewport's longer side.
const outside = () => document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT,
  {acceptNode: (n) => n === rez ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT});
B.places = null;
B.shift = () => {
  const sx = scrollX, sy = scrollY, vw = innerWidth, vh = innerHeight;
  const now = new Map();
  const walker = outside();
  for (let n = 0; n < 5000 && walker.nextNode();) {
    const r = walker.currentNode.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    now.set(walker.currentNode, {x: r.left + sx, y: r.top + sy, w: r.width, h: r.height});
    ++n;
  }
  const before = B.places;
  B.places = now;
  if (!before) return 0;
  let x0 = vw, y0 = vh, x1 = 0, y1 = 0, move = 0;
  for (const [e, a] of now) {
    const b = before.get(e);
    if (!b) continue;
    const d = Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y));
    if (d < 1) continue;
    move = Math.max(move, d);
    for (const r of [a, b]) {
      x0 = Math.min(x0, Math.max(0, r.x - sx)); y0 = Math.min(y0, Math.max(0, r.y - sy));
      x1 = Math.max(x1, Math.min(vw, r.x - sx + r.w)); y1 = Math.max(y1, Math.min(vh, r.y - sy + r.h));
    }
  }
  if (move === 0 || x1 <= x0 || y1 <= y0) return 0;
  return (x1 - x0) * (y1 - y0) / (vw * vh) * Math.min(1, move / Math.max(vw, vh));
};
// The event's own time, when the browser gives one that fits: it was made before any handler ran, so
// time spent in the page's keydown handlers (or before them) counts too.
B.lag = [];
field.addEventListener('keydown', (e) => {
  if (!B.on) return;
  const now = performance.now();
  const made = e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 1000 ? e.timeStamp : now;
  B.keys.push(made);
  B.lag.push(now - made);
}, true);
const channel = new MessageChannel();
const unpainted = [];
channel.port1.onmessage = () => { const f = unpainted.shift(); if (f) f.p = performance.now(); };
const tick = (loop) => {
  if (!B.on || loop !== B.loop) return;
  const f = {t: performance.now(), s: B.shown(), v: field.value, h: B.hinted(), shift: B.shift()};
  B.frames.push(f);
  unpainted.push(f);
  channel.port2.postMessage(0);
  requestAnimationFrame(() => tick(loop));
};
B.clear = async () => {
  B.on = false;
  field.value = '';
  field.dispatchEvent(new Event('input', {bubbles: true}));
  const until = performance.now() + 5000;
  while (performance.now() < until && (B.shown() !== '' || B.hinted())) await new Promise((r) => setTimeout(r, 20));
  await new Promise((r) => setTimeout(r, 300));
  return B.shown() === '' ? 'ok' : 'still showing ' + B.shown();
};
B.start = () => {
  performance.setResourceTimingBufferSize(100000);
  performance.clearResourceTimings();
  B.keys = []; B.lag = []; B.frames = []; B.shifts = []; B.places = null;
  B.on = true; B.t0 = performance.now(); B.t1 = Infinity;
  const loop = ++B.loop;
  requestAnimationFrame(() => tick(loop));
  return 'ok';
};
// Whether the last frame shows the results for the box's text (and the suggestions, when asked).
B.settled = (hinted) => {
  const f = B.frames[B.frames.length - 1];
  return !!f && f.p !== undefined && f.v !== '' && f.s === f.v && (!hinted || f.h);
};
B.stop = () => {
  B.on = false;
  B.t1 = performance.now();
  return B.frames.filter((f) => f.p !== undefined);
};
const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); return s.length ? s[s.length >> 1] : null; };
B.typed = () => {
  const frames = B.stop();
  // A key's results are painted in the first frame after it that shows the results for the text then
  // in the box (later keys may have changed that text).
  const lat = B.keys.map((k) => { const f = frames.find((f) => f.t > k && f.v !== '' && f.s === f.v); return f ? f.p - k : -1; });
  const stale = frames.filter((f) => f.s !== '' && f.s !== f.v).length;
  const cls = B.cls ? B.shifts.filter((e) => e.outside && e.t >= B.t0 && e.t <= B.t1).reduce((a, e) => a + e.v, 0) : -1;
  const probed = frames.reduce((a, f) => a + f.shift, 0);
  const gaps = B.keys.slice(1).map((k, i) => k - B.keys[i]);
  return JSON.stringify({kind: B.kind(), lat, stale, frames: frames.length, cls, probed, pace: median(gaps) ?? 0,
                         lag: median(B.lag) ?? 0});
};
B.suggested = (word) => {
  const frames = B.stop();
  const last = B.keys.length ? B.keys[B.keys.length - 1] : B.t0;
  const answer = frames.find((f) => f.v === word && f.s === word);
  const shown = answer ? frames.find((f) => f.t >= answer.t && f.v === word && f.h) : undefined;
  // The search's own answer: the first request after the last key to end whose address searches the
  // word. The others made then are for the suggestions.
  const param = (url) => { try { const s = new URL(url).searchParams.get('s'); return s; } catch (e) { return null; } };
  const after = performance.getEntriesByType('resource').filter((r) => r.startTime >= last);
  const searches = after.filter((r) => param(r.name) === word).sort((a, b) => a.responseEnd - b.responseEnd);
  const own = searches.length ? searches[0] : null;
  const rest = after.filter((r) => r !== own);
  const sum = (key) => rest.reduce((a, r) => a + (r[key] || 0), 0);
  // Suggestions are timed from the answer's arrival: whatever the page does before it paints the
  // answer (the frame-based page reads the index first) belongs to them. A frame's loads are not among the
  // page's requests: there the frame's document says when it arrived. Without either (an answer
  // made in the page), from the painted answer.
  let from = own && own.responseEnd > 0 ? own.responseEnd : -1;
  if (from < 0 && !('shown' in rez.dataset) && rez.tagName === 'IFRAME' && B.shown() === word) {
    const w = rez.contentWindow;
    const nav = w.performance.getEntriesByType('navigation')[0];
    if (nav && nav.responseEnd > 0) from = w.performance.timeOrigin + nav.responseEnd - performance.timeOrigin;
  }
  const kind = from >= 0 ? 'response' : 'paint';
  if (from < 0 && answer) from = answer.p;
  return JSON.stringify({kind: B.kind(), answer: answer ? answer.p - last : -1,
                         suggest: shown ? shown.p - from : -1, from: kind,
                         transfer: sum('transferSize'),
                         encoded: sum('encodedBodySize'),
                         requests: rest.map((r) => new URL(r.name).pathname + new URL(r.name).search).join(' ')});
};
return 'ok ' + B.kind();
)JS";

std::vector<std::string> read_words(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line) && words.size() < 1000;)
    if (!line.empty()) words.push_back(line);
  return words;
}

// The number of a JSON member, or `otherwise`.
double number(const Json& json, std::string_view key, double otherwise = -1) {
  const Json* v = json.get(key);
  return v != nullptr && v->type == Json::Type::number ? v->number : otherwise;
}

std::string text(const Json& json, std::string_view key) {
  const Json* v = json.get(key);
  return v != nullptr && v->type == Json::Type::string ? v->string : "";
}

// Tab-free, for a field of the output.
std::string field(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n') c = ' ';
  return s;
}

class Bench {
 public:
  Bench(Browser& browser, std::chrono::milliseconds key_interval) : browser_(browser), key_interval_(key_interval) {}

  // Loads the page and puts the probe in; the kind of page found, or nullopt.
  std::optional<std::string> open(const std::string& url) {
    if (!browser_.navigate(url)) return fail("cannot load " + url + ": " + browser_.error());
    const std::optional<std::string> probe = browser_.run(PROBE);
    if (!probe || !probe->starts_with("ok ")) return fail("probe: " + probe.value_or(browser_.error()));
    return probe->substr(3);
  }

  // Types `word` into the emptied box at the set pace, and returns the probe's account of it once
  // the page has settled (or its time is up).
  std::optional<Json> type_word(const std::string& word, bool want_suggestions) {
    const std::optional<std::string> cleared = browser_.run("return window.__tavosBench.clear();");
    if (cleared != "ok") return fail("cannot empty the box: " + cleared.value_or(browser_.error()));
    if (browser_.run("return window.__tavosBench.start();") != "ok") return fail("probe lost: " + browser_.error());
    std::this_thread::sleep_for(100ms);  // a few frames of the empty box first
    const auto start = Clock::now();
    std::size_t at = 0;
    for (int key = 0; at < word.size(); ++key) {
      std::size_t n = 1;  // one UTF-8 character a key
      while (at + n < word.size() && (static_cast<unsigned char>(word[at + n]) & 0xC0) == 0x80) ++n;
      std::this_thread::sleep_until(start + key * key_interval_);
      if (!browser_.type("input[name=s]", word.substr(at, n))) return fail("cannot type: " + browser_.error());
      at += n;
    }
    const std::string check =
        std::string("return String(window.__tavosBench.settled(") + (want_suggestions ? "true" : "false") + "));";
    const auto deadline = Clock::now() + (want_suggestions ? SUGGEST_TIMEOUT : SETTLE_TIMEOUT);
    for (int round = 0; round < 2000 && Clock::now() < deadline; ++round) {
      const std::optional<std::string> settled = browser_.run(check);
      if (!settled) return fail("probe lost: " + browser_.error());
      if (*settled == "true") break;
      std::this_thread::sleep_for(POLL);
    }
    std::this_thread::sleep_for(AFTER_SETTLE);
    const std::string report = want_suggestions
                                   ? "return window.__tavosBench.suggested(" + browsertest::json_quote(word) + ");"
                                   : std::string("return window.__tavosBench.typed();");
    const std::optional<std::string> json = browser_.run(report);
    std::optional<Json> parsed = json ? browsertest::parse_json(*json) : std::nullopt;
    if (!parsed) return fail("no account from the probe: " + json.value_or(browser_.error()));
    return parsed;
  }

 private:
  std::nullopt_t fail(const std::string& why) {
    std::fprintf(stderr, "browser_bench: %s\n", why.c_str());
    return std::nullopt;
  }

  Browser& browser_;
  std::chrono::milliseconds key_interval_;
};

int usage() {
  std::fprintf(stderr,
               "usage: tavos_browser_bench --browser chromium|firefox --url URL --profile DIR --words FILE "
               "--misses FILE [--key-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string browser_name, url, profile, words_file, misses_file;
  long key_ms = 80;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--browser")
      browser_name = value;
    else if (option == "--url")
      url = value;
    else if (option == "--profile")
      profile = value;
    else if (option == "--words")
      words_file = value;
    else if (option == "--misses")
      misses_file = value;
    else if (option == "--key-ms")
      key_ms = std::strtol(value, nullptr, 10);
    else
      return usage();
  }
  if (argc % 2 == 0 || url.empty() || profile.empty() || key_ms < 1 || key_ms > 2000) return usage();
  const browsertest::BrowserKind kind = browser_name == "chromium"  ? browsertest::CHROMIUM
                                        : browser_name == "firefox" ? browsertest::FIREFOX
                                                                    : browsertest::BrowserKind{nullptr, nullptr};
  if (kind.name == nullptr) return usage();
  if (!browsertest::installed(kind)) {
    std::fprintf(stderr, "browser_bench: %s is not installed\n", kind.executable);
    return 2;
  }
  const std::vector<std::string> words = words_file.empty() ? std::vector<std::string>{} : read_words(words_file);
  const std::vector<std::string> misses = misses_file.empty() ? std::vector<std::string>{} : read_words(misses_file);

  std::string why;
  std::unique_ptr<Browser> browser = browsertest::start_browser(kind, profile, why);
  if (!browser) {
    std::fprintf(stderr, "browser_bench: %s did not start: %s\n", kind.name, why.c_str());
    return 2;
  }
  Bench bench(*browser, std::chrono::milliseconds(key_ms));
  const std::optional<std::string> page = bench.open(url);
  if (!page) return 2;
  std::printf("page\tkind=%s\n", page->c_str());

  int failed = 0;
  // The misspelt words first, while the browser's cache is cold: the first one pays for whatever the
  // page fetches to make suggestions.
  for (const std::string& word : misses) {
    const std::optional<Json> r = bench.type_word(word, true);
    if (!r) {
      ++failed;
      continue;
    }
    std::printf(
        "suggest\t%s\tkind=%s\tanswer_ms=%.1f\tsuggest_ms=%.1f\tfrom=%s\ttransfer=%.0f\tencoded=%.0f\trequests=%s\n",
        field(word).c_str(), text(*r, "kind").c_str(), number(*r, "answer"), number(*r, "suggest"),
        text(*r, "from").c_str(), number(*r, "transfer"), number(*r, "encoded"), field(text(*r, "requests")).c_str());
    std::fflush(stdout);
  }
  for (const std::string& word : words) {
    const std::optional<Json> r = bench.type_word(word, false);
    if (!r) {
      ++failed;
      continue;
    }
    std::string latencies;
    if (const Json* lat = r->get("lat"))
      for (const Json& v : lat->items) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.1f", latencies.empty() ? "" : ",", v.number);
        latencies += buf;
      }
    std::printf(
        "typed\t%s\tkind=%s\tlat_ms=%s\tstale=%.0f\tframes=%.0f\tcls=%.4f\tcls_probe=%.4f\tpace_ms=%.1f\t"
        "key_lag_ms=%.1f\n",
        field(word).c_str(), text(*r, "kind").c_str(), latencies.c_str(), number(*r, "stale"), number(*r, "frames"),
        number(*r, "cls"), number(*r, "probed"), number(*r, "pace"), number(*r, "lag"));
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
