// Fuzzes the decoding of a search query and the matching done with what it gives: the options and the
// folded pattern, the wildcard match of headwords (against its definition by backtracking), the match
// of article words with optional parts, and the sorted set the matches are collected in.
// Input: query NUL word NUL word ... (the query as it follows the path, such as "?s=kat*&v=on").
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "article/fold.h"
#include "search/match_set.h"
#include "search/query.h"
#include "search/wildcard.h"

namespace {

// What a pattern means: a "*" never begins at an "x", and one that is not last ends before the
// word's end. Exponential in the stars: only for short words and few stars.
bool match_by_backtracking(const char* pattern, const char* word) {
  if (*pattern != '*') return *pattern == *word && (*pattern == '\0' || match_by_backtracking(pattern + 1, word + 1));
  if (*word == 'x') return false;
  if (pattern[1] == '\0') return true;
  for (const char* from = word; *from != '\0'; ++from)
    if (match_by_backtracking(pattern + 1, from)) return true;
  return false;
}

void check_decoded(const char* letters, const char* pattern) {
  // The letters come in this order, each at most once.
  std::string_view order = "pvtek";
  for (const char* l = letters; *l != '\0'; ++l) {
    const std::size_t at = order.find(*l);
    if (at == std::string_view::npos) __builtin_trap();
    order.remove_prefix(at + 1);
  }
  const std::size_t length = std::strlen(pattern);
  if (length >= search::PATTERN_SIZE) __builtin_trap();
  // Runs of stars are collapsed before the hyphens go, so "a*-*" keeps its two stars.
  if (std::strchr(pattern, '-')) __builtin_trap();
  if (!std::strchr(letters, 'p') && (length == 0 || pattern[length - 1] != '*')) __builtin_trap();
  char folded[search::PATTERN_SIZE];
  std::memcpy(folded, pattern, length + 1);
  article::fold_case(folded);
  if (std::strcmp(folded, pattern) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static search::MatchSet matches;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::size_t query_end = rest.find('\0');
  const std::string_view query_text = rest.substr(0, query_end);
  if (query_text.size() >= 4096) return 0;  // a query never outgrows the request buffer
  rest = query_end == std::string_view::npos ? std::string_view() : rest.substr(query_end + 1);

  const search::Query decoded = search::decode_search_query(query_text);
  const char* letters = decoded.option_letters;
  const char* pattern = decoded.search_pattern;
  check_decoded(letters, pattern);
  // The index is searched from the part before the first star: every match must begin with it.
  const std::size_t prefix_length = std::strcspn(pattern, "*");
  if (std::string_view(decoded.search_prefix) != std::string_view(pattern, prefix_length)) __builtin_trap();
  std::size_t stars = 0;
  for (const char* p = pattern; *p != '\0'; ++p) stars += *p == '*';

  matches.clear();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string word(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    const bool matched = search::wildcard_match(pattern, word.c_str());
    if (matched && word.compare(0, prefix_length, pattern, prefix_length) != 0) __builtin_trap();
    if (stars <= 3 && word.size() <= 24 && matched != match_by_backtracking(pattern, word.c_str())) __builtin_trap();
    const bool variant_matched = search::match_word(pattern, word.c_str());
    if (word.find('(') == std::string::npos && variant_matched != matched) __builtin_trap();
    if (!matched) continue;
    matches.insert(word);
    if (matches.count() < search::MATCH_SET_CAPACITY && !matches.contains(word)) __builtin_trap();
  }
  for (int i = 1; i < matches.count(); ++i)
    if (std::strcmp(matches.at(i - 1), matches.at(i)) >= 0) __builtin_trap();
  return 0;
}
