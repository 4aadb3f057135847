// index_builder.h - builds the word index "index.ind" from the article files of a dictionary directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace search {

// The index in the data directory. It is written to a temporary file beside it, ".index.ind.XXXXXX",
// that is renamed into place, so that a running server never reads half an index.
inline constexpr std::string_view INDEX_FILE_NAME = "index.ind";

struct IndexOptions {
  // File plain-text words of Latin letters as translations (kind 2) too. Without it a plain-text
  // word is a translation only when it holds a Cyrillic letter: in an Esperanto-Russian dictionary
  // plain Latin text is link texts and the like, not translations.
  bool latin_translations = false;
};

// Something the builder could not index, or found broken: the file's name in the directory, the
// byte offset as stored, and what is wrong. Printed as "FILE: byte OFFSET: MESSAGE".
struct IndexProblem {
  std::string file;
  std::size_t offset = 0;
  std::string message;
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

// Writes `bytes` to `path` through a temporary file beside it that is renamed into place, so that a
// reader sees the old file or the new one, never a part. False, with `error` set, when it cannot.
bool replace_file(const std::string& path, std::string_view bytes, std::string& error);

// Writes `text` to `dir`/index.ind through a temporary file in `dir` renamed into place. False, with
// `error` set, when it cannot.
bool write_index(const std::string& dir, std::string_view text, std::string& error);

// Where two index texts first differ: line numbers count from 1, and a missing line is empty.
struct IndexDifference {
  bool same = true;
  std::size_t line = 0;
  std::string expected;
  std::string found;
};
IndexDifference compare_index(std::string_view expected, std::string_view found);

// A problem as one line of text, with its bytes in windows-1251 shown as UTF-8.
std::string format_problem(const IndexProblem& problem);

}  // namespace search
