// Fuzzes the index builder on one article file in memory: index_article_file, format_index and
// format_problem. Problems must point into the file, every entry must be an indexable word with a
// reference to one of the file's articles, the lookup must find each word's references in the index
// made of them, and a search for the word must mark it in the article.
// Input: byte 0 the options (bit 0: Latin translations) and in bits 1-2 the file's name (a short
// one, a longer one, one whose references outgrow an index word, one the search cannot reach); with
// bit 3 the bytes are a page in UTF-8, imported first as tavos-index --import does; then the bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "article/reader.h"
#include "article/syntax.h"
#include "index/builder.h"
#include "index/import.h"
#include "search/highlight.h"
#include "search/index_lookup.h"
#include "search/match_set.h"
#include "support/search_support.h"

namespace {

// Whether the search, with every option on, marks a word of the article at `start` as it copies it
// (copy_article without the file).
bool search_marks(const search::Query& query, std::string_view bytes, std::size_t start) {
  static const auto token = std::make_unique<article::Token>();
  int tag_state = 0;
  article::ArticleReader reader(bytes.substr(start));
  article::ArticleEnd end;
  while (!reader.has_ended()) {
    reader.read_token(*token);
    for (std::size_t cursor = token->plain_from; token->text[cursor] != '\0';)
      search::highlight_token(query, tag_state, *token, cursor);
    if (std::strstr(token->text, article::FOUND_OPEN.data())) return true;
    if (end.ends_with(*token, token->text)) return false;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  indexer::IndexOptions options;
  options.latin_translations = data[0] & 1;
  const std::string names[] = {"a.html", "kat.html", std::string(76, 'l') + ".html", "a1.html"};
  const std::string& file_name = names[(data[0] >> 1) & 3];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string imported;
  if (data[0] & 8) {
    const std::size_t bad = indexer::import_page(bytes, imported);
    if (bad != std::string_view::npos) {
      if (bad >= bytes.size()) __builtin_trap();
      return 0;
    }
    bytes = imported;
  }

  indexer::IndexWords words;
  std::vector<indexer::IndexProblem> problems;
  const std::vector<std::size_t> starts = indexer::find_article_starts(bytes);
  if (indexer::index_article_file(file_name, bytes, options, words, problems) == starts.empty()) __builtin_trap();
  for (const indexer::IndexProblem& problem : problems) {
    if (problem.file != file_name || problem.offset >= bytes.size()) __builtin_trap();
    indexer::format_problem(problem);
  }
  if (words.articles > starts.size()) __builtin_trap();

  const std::string name = file_name.substr(0, file_name.size() - article::ARTICLE_FILE_SUFFIX.size());
  for (const auto& [word, reference] : words.entries) {
    if (!indexer::is_indexable_word(word) || word.size() >= article::INDEX_WORD_SIZE) __builtin_trap();
    if (reference.size() >= article::INDEX_WORD_SIZE ||
        std::string_view("1234").find(reference[0]) == std::string_view::npos ||
        reference.compare(1, name.size(), name) != 0) {
      __builtin_trap();
    }
    const std::string offset = reference.substr(1 + name.size());
    bool is_start = false;
    for (std::size_t start : starts) is_start |= offset == std::to_string(start);
    if (!is_start) __builtin_trap();
  }

  const std::vector<std::pair<std::string, std::string>> entries = words.entries;
  const std::string index = indexer::format_index(words);
  // Looked up as a search without a star looks a word up, and marked in its article: the index holds
  // only words a search marks.
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    const auto& [word, reference] = entries[i];
    const search::Query query = testsupport::make_query("vtek", word);
    search::MatchSet found_refs;
    search::IndexReader reader(index);
    if (search::seek_index(reader, query.search_prefix) < 0) __builtin_trap();
    search::collect_references(reader, query, found_refs);
    if (found_refs.count() < search::MATCH_SET_CAPACITY && !found_refs.contains(reference)) __builtin_trap();
    if (!search_marks(query, bytes, std::stoul(reference.substr(1 + name.size())))) __builtin_trap();
  }
  return 0;
}
