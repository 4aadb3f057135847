// import.h - brings pages written in UTF-8 into the form the program serves: windows-1251 with numeric
// character references.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "index/problem.h"
#include "text/offset_map.h"

namespace indexer {

// The code points an imported page carries as numeric character references although windows-1251
// has them: those whose references the highlighter removes from a word as noise (the en dash and the
// middle dot), so that a word written with them is found as it is in the dictionary's own files.
std::vector<char32_t> referenced_code_points();

// Converts one page from UTF-8 to windows-1251 (see text::utf8_to_windows1251): the Esperanto letters
// with diacritics and every other character the code page lacks become decimal references such as
// "&#365;", Cyrillic letters and the other characters it has become their bytes. A charset or
// encoding of utf-8 declared before "</head>" (in a meta element or an XML declaration) is changed to
// windows-1251. The names of elements and attributes are written in lower case, as the search reads
// them (script and style contents stay as they are). Returns the offset of the first byte that is not
// valid UTF-8, with `out` unusable, or std::string_view::npos.
struct PageOrigin;
std::size_t import_page(std::string_view utf8, std::string& out, PageOrigin* origin = nullptr);

// Where the bytes of an imported page came from in the page the user wrote.
struct PageOrigin {
  text::OffsetMap converted;  // the converted text back to the source
  text::OffsetMap declared;   // the page back to the converted text (its head's charset rewritten)

  std::size_t source_offset(std::size_t page_offset) const {
    return converted.source_offset(declared.source_offset(page_offset));
  }
};

// Whether a file of this name is a page the import converts: its name ends in ".html" or ".htm".
bool is_page_name(std::string_view file_name);

struct ImportResult {
  std::string source;                  // the directory imported
  std::size_t pages = 0;               // converted
  std::size_t copied = 0;              // other files, copied as they are
  std::vector<IndexProblem> problems;  // file names relative to the source directory, source offsets
  // The converted pages by their names relative to both directories.
  std::map<std::string, PageOrigin> origins;
};

// A problem of a file in the imported directory (as the index builder reports it), or of the import
// itself, told against the file the user edits: "SOURCE:LINE:COLUMN: what", the column counted in
// characters from 1. A problem without a place in a page keeps the form "FILE: what".
std::string describe_in_source(const ImportResult& imported, const IndexProblem& problem, bool of_import);

// Converts every page of `source` and its subdirectories into the same place under `dir` (created
// where missing), and copies every other file as it is; each file is replaced whole, never left half
// written. A page that is not valid UTF-8 is reported with its offset and not written.
ImportResult import_directory(const std::string& source, const std::string& dir);

}  // namespace indexer
