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

#include "search/article.h"
#include "search/article_import.h"
#include "search/article_syntax.h"
#include "search/highlight.h"
#include "search/index_builder.h"
#include "search/index_lookup.h"
#include "search/match_set.h"
#include "search/search_state.h"

namespace {

// Whether the search, with every option on, marks a word of the article at `start` as it copies it
// (copy_article without the file).
bool search_marks(search::SearchState& state, std::string_view bytes, std::size_t start) {
  static const auto token = std::make_unique<search::Token>();
  std::strcpy(state.option_letters, "vtek");
  state.tag_state = 0;
  search::ArticleReader reader(bytes.substr(start));
  search::ArticleEnd end;
  while (!reader.has_ended()) {
    reader.read_token(*token);
    for (std::size_t cursor = token->plain_from; token->text[cursor] != '\0';)
      search::highlight_token(state, *token, cursor);
    if (std::strstr(token->text, search::FOUND_OPEN.data())) return true;
    if (end.ends_with(*token, token->text)) return false;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto state = std::make_unique<search::SearchState>();
  if (size < 1) return 0;
  search::IndexOptions options;
  options.latin_translations = data[0] & 1;
  const std::string names[] = {"a.html", "kat.html", std::string(76, 'l') + ".html", "a1.html"};
  const std::string& file_name = names[(data[0] >> 1) & 3];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string imported;
  if (data[0] & 8) {
    const std::size_t bad = search::import_page(bytes, imported);
    if (bad != std::string_view::npos) {
      if (bad >= bytes.size()) __builtin_trap();
      return 0;
    }
    bytes = imported;
  }

  search::IndexWords words;
  std::vector<search::IndexProblem> problems;
  const std::vector<std::size_t> starts = search::find_article_starts(bytes);
  if (search::index_article_file(file_name, bytes, options, words, problems) == starts.empty()) __builtin_trap();
  for (const search::IndexProblem& problem : problems) {
    if (problem.file != file_name || problem.offset >= bytes.size()) __builtin_trap();
    search::format_problem(problem);
  }
  if (words.articles > starts.size()) __builtin_trap();

  const std::string name = file_name.substr(0, file_name.size() - search::ARTICLE_FILE_SUFFIX.size());
  for (const auto& [word, reference] : words.entries) {
    if (!search::is_indexable_word(word) || word.size() >= search::INDEX_WORD_SIZE) __builtin_trap();
    if (reference.size() >= search::INDEX_WORD_SIZE ||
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
  const std::string index = search::format_index(words);
  // Looked up as a search without a star looks a word up, and marked in its article: the index holds
  // only words a search marks.
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    const auto& [word, reference] = entries[i];
    std::strcpy(state->search_pattern, word.c_str());
    std::strcpy(state->search_prefix, word.c_str());
    search::clear(state->found_refs);
    search::IndexReader reader(index);
    if (search::seek_index(reader, state->search_prefix) < 0) __builtin_trap();
    search::collect_references(reader, *state);
    if (state->found_refs.count() < search::MATCH_SET_CAPACITY &&
        !search::contains(state->found_refs, reference.c_str())) {
      __builtin_trap();
    }
    if (!search_marks(*state, bytes, std::stoul(reference.substr(1 + name.size())))) __builtin_trap();
  }
  return 0;
}
