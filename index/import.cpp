// import.cpp - brings pages written in UTF-8 into the form the program serves: windows-1251 with numeric
// character references.
#include "index/import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "article/syntax.h"
#include "platform/file.h"
#include "text/decimal.h"
#include "text/windows1251.h"

namespace indexer {

namespace {

namespace fs = std::filesystem;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(text[at + i]) != word[i]) return false;
  return true;
}

constexpr std::string_view WINDOWS_1251 = "windows-1251";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_byte(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }

// Lowers the bytes of the name that begins at `at`; returns the offset after it.
std::size_t lower_name(std::string& page, std::size_t at) {
  for (; at < page.size() && is_name_byte(page[at]); ++at) page[at] = ascii_lower(page[at]);
  return at;
}

// Writes the names of elements and their attributes in lower case, leaving attribute values, text,
// comments and the contents of scripts and style sheets as they are.
void lower_markup_names(std::string& page) {
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string::npos) {
    std::size_t name = at + 1 + (at + 1 < page.size() && page[at + 1] == '/');
    if (name >= page.size() || !is_ascii_letter(page[name])) {
      ++at;
      continue;
    }
    const std::size_t name_end = lower_name(page, name);
    const std::string_view element = std::string_view(page).substr(name, name_end - name);
    // The attributes, up to the ">" that closes the tag outside quoted values.
    std::size_t p = name_end;
    char quote = 0;
    bool in_value = false;  // an unquoted attribute value
    for (; p < page.size() && (quote || page[p] != '>'); ++p) {
      const char c = page[p];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '=') {
        in_value = true;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        in_value = false;
      } else if (!in_value && is_ascii_letter(c) && !is_name_byte(page[p - 1])) {
        p = lower_name(page, p) - 1;
      }
    }
    at = p;
    if (page[name - 1] != '/' && (element == "script" || element == "style")) {
      // Markup inside a script or a style sheet is its text, not the page's.
      const std::string close = "</" + std::string(element);
      while (at < page.size() && !(page[at] == '<' && equals_ignoring_case(page, at, close))) ++at;
    }
  }
}

// Rewrites every "charset=utf-8" and "encoding=\"utf-8\"" (any case, quoted or not, "utf8" too) in
// `head` to name windows-1251.
std::string declare_windows1251(std::string_view head, text::OffsetMap& offsets) {
  static constexpr std::string_view NAMES[] = {"charset", "encoding"};
  static constexpr std::string_view UTF8_NAMES[] = {"utf-8", "utf8"};
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < head.size(); ++at) {
    for (std::string_view name : NAMES) {
      if (!equals_ignoring_case(head, at, name)) continue;
      std::size_t value = at + name.size();
      if (value >= head.size() || head[value] != '=') continue;
      ++value;
      if (value < head.size() && (head[value] == '"' || head[value] == '\'')) ++value;
      for (std::string_view utf8 : UTF8_NAMES) {
        if (!equals_ignoring_case(head, value, utf8)) continue;
        out.append(head.substr(copied, value - copied));
        offsets.add(out.size(), WINDOWS_1251.size(), value, utf8.size());
        out.append(WINDOWS_1251);
        copied = value + utf8.size();
        break;
      }
    }
  }
  out.append(head.substr(copied));
  return out;
}

}  // namespace

std::vector<char32_t> referenced_code_points() {
  std::vector<char32_t> code_points;
  for (std::string_view noise : article::NOISE_STRINGS) {
    if (!noise.starts_with("&#") || !noise.ends_with(";")) continue;
    const std::string_view digits = noise.substr(2, noise.size() - 3);
    const text::Decimal value = text::read_decimal(digits);
    if (value.found && value.end == digits.size()) code_points.push_back(static_cast<char32_t>(value.value));
  }
  return code_points;
}

std::size_t import_page(std::string_view utf8, std::string& out, PageOrigin* origin) {
  static const std::vector<char32_t> as_reference = referenced_code_points();
  PageOrigin scratch;
  PageOrigin& offsets = origin ? *origin : scratch;
  std::string converted;
  const std::size_t bad = text::utf8_to_windows1251(utf8, converted, as_reference, &offsets.converted);
  if (bad != std::string_view::npos) return bad;
  lower_markup_names(converted);
  // The declaration stands in the head; the articles after it are left as they are.
  std::size_t head_end = converted.find("</head>");
  if (head_end == std::string::npos) head_end = converted.size();
  out = declare_windows1251(std::string_view(converted).substr(0, head_end), offsets.declared);
  out.append(converted, head_end);
  return std::string_view::npos;
}

bool is_page_name(std::string_view file_name) {
  for (std::string_view suffix : {std::string_view(".html"), std::string_view(".htm")}) {
    if (file_name.size() > suffix.size() && equals_ignoring_case(file_name, file_name.size() - suffix.size(), suffix))
      return true;
  }
  return false;
}

ImportResult import_directory(const std::string& source, const std::string& dir) {
  ImportResult result;
  result.source = source;
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    if (it->is_regular_file(type_error)) files.push_back(it->path());
  }
  if (error) {
    result.problems.push_back({"", 0, "cannot read the directory " + source + ": " + error.message()});
    return result;
  }
  std::sort(files.begin(), files.end());

  std::string bytes;
  std::string page;
  for (const fs::path& path : files) {
    const fs::path relative = path.lexically_relative(source);
    const std::string name = relative.string();
    if (!platform::read_file(path.string(), bytes)) {
      result.problems.push_back({name, 0, std::string("cannot be read: ") + std::strerror(errno)});
      continue;
    }
    const bool convert = is_page_name(path.filename().string());
    PageOrigin origin;
    if (convert) {
      const std::size_t bad = import_page(bytes, page, &origin);
      if (bad != std::string_view::npos) {
        result.problems.push_back({name, bad, "is not valid UTF-8; not imported"});
        continue;
      }
    }
    const fs::path target = fs::path(dir) / relative;
    std::error_code dir_error;
    fs::create_directories(target.parent_path(), dir_error);
    std::string write_error;
    if (dir_error || !platform::replace_file(target.string(),
                                             convert ? std::string_view(page) : std::string_view(bytes), write_error)) {
      result.problems.push_back(
          {name, 0,
           dir_error ? "cannot create " + target.parent_path().string() + ": " + dir_error.message() : write_error});
      continue;
    }
    ++(convert ? result.pages : result.copied);
    if (convert) result.origins.emplace(name, std::move(origin));
  }
  return result;
}

namespace {

// "LINE:COLUMN" of byte `offset` of `text`: lines and characters (UTF-8) counted from 1.
std::string line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // a continuation byte belongs to the character before it
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

std::string describe_in_source(const ImportResult& imported, const IndexProblem& problem, bool of_import) {
  if (problem.file.empty()) return problem.message;
  const std::string path = imported.source + "/" + problem.file;
  std::size_t offset = problem.offset;
  if (!of_import) {
    // A problem the index builder found in a converted page: its offset is one of the page written.
    const auto origin = imported.origins.find(problem.file);
    if (origin == imported.origins.end()) return format_problem(problem);
    offset = origin->second.source_offset(problem.offset);
  }
  std::string source;
  if (!is_page_name(problem.file) || !platform::read_file(path, source)) return path + ": " + problem.message;
  return path + ":" + line_and_column(source, offset) + ": " + problem.message;
}

}  // namespace indexer
