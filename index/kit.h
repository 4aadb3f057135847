// kit.h - the start page kit an import gives a dictionary that has none: start page, search form
// page, script, style sheet, search description and star, with the dictionary's own title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "index/problem.h"

namespace indexer {

// A file carried inside the program (see cmake/embed_files.cmake).
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};
extern const EmbeddedFile EMBEDDED_FILES[];
extern const std::size_t EMBEDDED_FILE_COUNT;

// The start page kit's files with `title` (UTF-8) in their titles and, on the start page, a link to
// each article file of `article_files`, by name. The pages are windows-1251.
std::vector<std::pair<std::string, std::string>> start_page_kit(std::string_view title,
                                                                const std::vector<std::string>& article_files);

// When `source` has no start page ("Tavo.html"), writes each file of the kit that `source` lacks into
// `dir`, with `title` (the name of `dir` when empty), and returns their names; what cannot be written
// goes to `problems`. A dictionary with a start page of its own keeps it, and gets nothing.
std::vector<std::string> write_start_page_kit(const std::string& source, const std::string& dir, std::string title,
                                              std::vector<IndexProblem>& problems);

}  // namespace indexer
