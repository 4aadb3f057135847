// Benchmarks of whole searches in process: from the query to the finished result page, on a data
// directory (TAVOS_BENCH_DATA, default data/sample; run from the source tree).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_cache.h"
#include "search/searcher.h"

namespace {

// Times whole searches in process, from a query string to a finished result page written into a
// string. Every benchmark shares one Data, built on first use, which opens the data directory once
// and hands its descriptor to a FileCache. Each case builds its own Searcher over that cache and
// renders one fixed query per iteration.
int open_data_dir() {
  const char* dir = std::getenv("TAVOS_BENCH_DATA");
  int fd = ::open(dir ? dir : "data/sample", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

struct Data {
  int fd = open_data_dir();
  platform::FileCache files{fd, 256};
};

Data& data() {
  // Built on the first call only, so a missing data directory aborts when the first benchmark
  // starts.
  static Data instance;
  return instance;
}

void search_benchmark(benchmark::State& state, const char* query) {
  search::Searcher searcher(data().files);
  std::string page;
  search::StringSink sink(page);
  for (auto _ : state) {
    // Cleared each pass so the page holds only the latest render, whose size page_bytes reports
    // after the loop.
    page.clear();
    searcher.render_search_page(query, "http://localhost:9999/", sink);
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void BM_SearchExactHeadword(benchmark::State& state) { search_benchmark(state, "?s=kato&p=on&v=on"); }
BENCHMARK(BM_SearchExactHeadword);

void BM_SearchPrefixHeadwords(benchmark::State& state) { search_benchmark(state, "?s=ka&v=on"); }
BENCHMARK(BM_SearchPrefixHeadwords);

void BM_SearchEverywhere(benchmark::State& state) { search_benchmark(state, "?s=kat&v=on&t=on&k=on&e=on"); }
BENCHMARK(BM_SearchEverywhere);

}  // namespace

BENCHMARK_MAIN();
