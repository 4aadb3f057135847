// builder.h - builds the word index "index.ind" from the article files of a dictionary directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/problem.h"

namespace indexer {

struct IndexOptions {
  // File plain-text words of Latin letters as translations (kind 2) too. Without it a plain-text
  // word is a translation only when it holds a Cyrillic letter: in an Esperanto-Russian dictionary
  // plain Latin text is link texts and the like, not translations.
  bool latin_translations = false;
};

// What the index is built from, gathered file by file: pairs of a headword and an article reference.
struct IndexWords {
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t article_files = 0;
  std::size_t articles = 0;
};

struct BuiltIndex {
  std::string text;  // the bytes of index.ind
  std::vector<IndexProblem> problems;
  std::size_t article_files = 0;
  std::size_t articles = 0;
  std::size_t lines = 0;
  std::size_t references = 0;
};

// Whether the search can reference a file of this name: ASCII letters and ".html", and a name short
// enough for a reference (a kind digit, the name and an offset of up to 79 bytes).
bool is_article_file_name(std::string_view file_name);

// The offsets of the articles in the bytes of a page: every "<dl" start tag with an id attribute.
// A definition list without an id (a help text, say) is page text, not an article, and a page
// without any article is not an article file.
std::vector<std::size_t> find_article_starts(std::string_view bytes);

// Whether a word (bare and folded) goes into the index: two or more bytes, each a small Latin letter
// or a small Cyrillic letter. Numbers, single letters and words with other signs are left out.
bool is_indexable_word(std::string_view word);

// Adds the words of the article file `file_name` (its bytes `bytes`) to `words`, and what is wrong
// with it to `problems`. Every word is reduced as the highlighter reduces it and, where it has
// optional parts, filed in both variants; each under the kind of the markups open at it. An article
// without its end, an article holding bytes that are not windows-1251 text, and an article whose
// reference would not fit the index are left out; a word too long for the index is left out;
// a file that looks like UTF-8 is left out whole. Returns false when the bytes hold no article.
bool index_article_file(std::string_view file_name, std::string_view bytes, const IndexOptions& options,
                        IndexWords& words, std::vector<IndexProblem>& problems);

// The bytes of index.ind for `words`: one line per headword in byte order (bytes unsigned), its
// distinct references after it in byte order, each after one blank; LF line ends. Sorts `words`.
std::string format_index(IndexWords& words, std::size_t* lines = nullptr, std::size_t* references = nullptr);

// Builds the index of the article files in `dir` (not its subdirectories). A directory that cannot be
// read is a problem with an empty file name.
BuiltIndex build_index(const std::string& dir, const IndexOptions& options);

// Writes `text` to `dir`/index.ind through a temporary file in `dir` renamed into place, so that a
// running server never reads half an index. False, with `error` set, when it cannot.
bool write_index(const std::string& dir, std::string_view text, std::string& error);

// Where two index texts first differ: line numbers count from 1, and a missing line is empty.
struct IndexDifference {
  bool same = true;
  std::size_t line = 0;
  std::string expected;
  std::string found;
};
IndexDifference compare_index(std::string_view expected, std::string_view found);

}  // namespace indexer
