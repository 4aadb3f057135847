// Benchmarks of the pure search building blocks: folding, query decoding and word matching.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "article/fold.h"
#include "search/query.h"
#include "search/wildcard.h"

namespace {

// Folds a copy of `input` as a search folds its pattern and every word of article text.
void fold_benchmark(benchmark::State& state, const char* input) {
  char s[64];
  const std::size_t size = std::strlen(input) + 1;
  for (auto _ : state) {
    std::memcpy(s, input, size);
    article::entities_to_x(s);
    article::fold_case(s);
    benchmark::DoNotOptimize(s);
  }
}

void BM_FoldPattern(benchmark::State& state) {
  fold_benchmark(state, "&#264;APELO &#284;ARDENO \xC1\xC5\xD0\xC5\xC7\xC0");
}
BENCHMARK(BM_FoldPattern);

// A word of article text without references: the common case on a result page.
void BM_FoldPlainWord(benchmark::State& state) { fold_benchmark(state, "Katidoj"); }
BENCHMARK(BM_FoldPlainWord);

void decode_benchmark(benchmark::State& state, const char* query) {
  for (auto _ : state) {
    search::Query decoded = search::decode_search_query(query);
    benchmark::DoNotOptimize(decoded);
  }
}

void BM_DecodeQueryWindows1251(benchmark::State& state) {
  decode_benchmark(state, "?s=%C1%E5%F0%E5%E7%E0&v=on&t=on&e=on&k=on");
}
BENCHMARK(BM_DecodeQueryWindows1251);

void BM_DecodeQueryUtf8(benchmark::State& state) { decode_benchmark(state, "?s=%C4%89apelo+%C4%9Dardeno&v=on&t=on"); }
BENCHMARK(BM_DecodeQueryUtf8);

const std::vector<std::string>& dictionary_words() {
  static const std::vector<std::string> words = {
      "kato",
      "katido",
      "katoj",
      "abat(in)o",
      "cxapelo",
      "blanka",
      "la",
      "de",
      "kaj",
      "sxipo",
      "\xEA\xEE\xF8\xEA\xE0",
      "\xF8\xEB\xFF\xEF\xE0",
      "gxardeno",
      "domo",
      "ekkato",
      "trinki",
      "mangxi",
      "hundo",
      "(ek)kuri",
      "bela",
      "katun(o)",
      "mal(bon)a",
      "ujo",
      "kat",
  };
  return words;
}

void match_benchmark(benchmark::State& state, const char* pattern) {
  const std::vector<std::string>& words = dictionary_words();
  for (auto _ : state) {
    int hits = 0;
    for (const std::string& word : words) hits += search::match_word(pattern, word.c_str());
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}

void BM_MatchWordPrefix(benchmark::State& state) { match_benchmark(state, "kat*"); }
BENCHMARK(BM_MatchWordPrefix);

void BM_MatchWordExact(benchmark::State& state) { match_benchmark(state, "kato"); }
BENCHMARK(BM_MatchWordExact);

void BM_MatchWordTwoStars(benchmark::State& state) { match_benchmark(state, "*at*"); }
BENCHMARK(BM_MatchWordTwoStars);

void BM_MatchWordThreeStars(benchmark::State& state) { match_benchmark(state, "k*t*o*"); }
BENCHMARK(BM_MatchWordThreeStars);

std::string alternating_pattern() {
  std::string pattern;
  for (int i = 0; i < 127; ++i) pattern += "*a";
  return pattern;  // 254 bytes
}

// The longest pattern a query yields, against a word just under the stack buffers.
void BM_WorstCaseMatch(benchmark::State& state) {
  const std::string pattern = alternating_pattern();
  const std::string word(255, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(search::wildcard_match(pattern.c_str(), word.c_str()));
}
BENCHMARK(BM_WorstCaseMatch)->Unit(benchmark::kMicrosecond);

// The same against a word one "a" short of a match, which is found out only near the pattern's start.
void BM_WorstCaseMismatch(benchmark::State& state) {
  const std::string pattern = alternating_pattern();
  const std::string word = std::string(129, 'b') + std::string(126, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(search::wildcard_match(pattern.c_str(), word.c_str()));
}
BENCHMARK(BM_WorstCaseMismatch)->Unit(benchmark::kMicrosecond);

// Alternating stars against a long word with optional parts: two variants from heap buffers.
void BM_WorstCaseLongWord(benchmark::State& state) {
  const std::string pattern = alternating_pattern();
  const std::string word = std::string(500, 'a') + "(b)" + std::string(500, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(search::match_word(pattern.c_str(), word.c_str()));
}
BENCHMARK(BM_WorstCaseLongWord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
