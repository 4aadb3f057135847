// Fuzzes the index lookup: seek_index and collect_references over random index bytes, for a word as
// it is (exact, or a wildcard where it holds stars) and with a star appended (a prefix search). Over
// the bytes as they come only bounds are checked; over their lines sorted by headword, as the index
// is, the lookup must find what reading every line finds.
// Input: word NUL index bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "search/index_lookup.h"
#include "search/match_set.h"
#include "search/wildcard.h"
#include "support/search_support.h"

namespace {

using article::INDEX_WORD_SIZE;

// The words of a line of an index without NUL bytes, as the lookup reads them: split at blanks and
// CRs, the first one the headword.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  for (;;) {
    const std::size_t end = line.find_first_of(" \r");
    words.emplace_back(line.substr(0, end));
    if (end == std::string_view::npos) return words;
    line.remove_prefix(end + 1);
  }
}

// A headword is compared by its first INDEX_WORD_SIZE - 1 bytes.
std::string headword_of(std::string_view line) { return words_of(line)[0].substr(0, INDEX_WORD_SIZE - 1); }

// The lines of `bytes` without their NUL bytes, sorted by headword, each ending in LF.
std::string sorted_index(std::string_view bytes) {
  std::string text;
  std::remove_copy(bytes.begin(), bytes.end(), std::back_inserter(text), '\0');
  std::vector<std::string> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return headword_of(a) < headword_of(b);  // std::string compares bytes as unsigned char
  });
  std::string sorted;
  for (const std::string& line : lines) sorted += line + '\n';
  return sorted;
}

void look_up(const search::Query& query, std::string_view index_bytes, bool sorted) {
  search::IndexReader index(index_bytes);
  const long at = search::seek_index(index, query.search_prefix);
  if ((at < 0) != index_bytes.empty() || at > static_cast<long>(index_bytes.size())) __builtin_trap();
  if (at < 0) return;
  if (index.position() != static_cast<std::size_t>(at)) __builtin_trap();
  search::MatchSet found_refs;
  search::collect_references(index, query, found_refs);
  std::set<std::string> found;
  for (int i = 0; i < found_refs.count(); ++i) {
    const std::string_view ref = found_refs.at(i);
    if (ref.empty() || ref.size() >= INDEX_WORD_SIZE || index_bytes.find(ref) == std::string_view::npos) {
      __builtin_trap();
    }
    found.emplace(ref);
  }
  if (!sorted) return;

  // Every line from the first whose headword does not sort before the prefix, while its headword
  // begins with the prefix.
  std::set<std::string> want;
  std::size_t want_at = index_bytes.size();
  for (std::size_t line_at = 0; line_at < index_bytes.size();) {
    const std::size_t end = index_bytes.find('\n', line_at);
    const std::vector<std::string> words = words_of(index_bytes.substr(line_at, end - line_at));
    const std::string headword = words[0].substr(0, INDEX_WORD_SIZE - 1);
    if (want_at == index_bytes.size() && headword >= query.search_prefix) want_at = line_at;
    if (want_at != index_bytes.size()) {
      if (headword.compare(0, std::strlen(query.search_prefix), query.search_prefix) != 0) break;
      if (search::wildcard_match(query.search_pattern, headword.c_str())) {
        // References too long for an index word are passed over.
        for (std::size_t w = 1; w < words.size(); ++w)
          if (!words[w].empty() && words[w].size() < INDEX_WORD_SIZE) want.insert(words[w]);
      }
    }
    line_at = end + 1;
  }
  if (static_cast<std::size_t>(at) != want_at) __builtin_trap();
  if (want.size() < search::MATCH_SET_CAPACITY && found != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t word_end = input.find('\0');
  if (word_end == std::string_view::npos) return 0;
  const std::string word(input.substr(0, std::min(word_end, search::PATTERN_SIZE - 2)));
  const std::string_view index_bytes = input.substr(word_end + 1);
  const std::string sorted = sorted_index(index_bytes);

  for (const std::string& pattern : {word, word + "*"}) {
    const search::Query query = testsupport::make_query("", pattern);
    look_up(query, index_bytes, false);
    look_up(query, sorted, true);
  }
  return 0;
}
