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

// Rewrites every "charset=utf-8" and "encoding=\"utf-8\"" (any case, quoted or not, "utf8" too) in
// `head` to name windows-1251.
std::string declare_windows1251(std::string_view head) {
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
        out.append("windows-1251");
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

std::size_t import_page(std::string_view utf8, std::string& out) {
  static const std::vector<char32_t> as_reference = referenced_code_points();
  std::string converted;
  const std::size_t bad = text::utf8_to_windows1251(utf8, converted, as_reference);
  if (bad != std::string_view::npos) return bad;
  // The declaration stands in the head; the articles after it are left as they are.
  std::size_t head_end = converted.find("</head>");
  if (head_end == std::string::npos) head_end = converted.size();
  out = declare_windows1251(std::string_view(converted).substr(0, head_end));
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
    if (convert) {
      const std::size_t bad = import_page(bytes, page);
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
  }
  return result;
}

}  // namespace indexer
