// kit.cpp - the start page kit an import gives a dictionary that has none.
#include "index/kit.h"

#include <algorithm>
#include <filesystem>

#include "index/builder.h"
#include "platform/file.h"
#include "text/windows1251.h"

namespace indexer {

namespace {

constexpr std::string_view START_PAGE = "Tavo.html";
constexpr std::string_view TITLE_MARK = "@TITLE@";
constexpr std::string_view ARTICLES_MARK = "@ARTICLES@";

// `text` with every `mark` replaced by `replacement`.
std::string replace_all(std::string text, std::string_view mark, std::string_view replacement) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + replacement.size()))
    text.replace(at, mark.size(), replacement);
  return text;
}

// `text` (UTF-8) as markup text: "&", "<", ">" and quotes escaped.
std::string escape_markup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_windows1251_page(std::string_view name) { return name.ends_with(".html"); }

// Builds one list item per article file, linking to the file and showing its name without the
// extension. For example, "vortaro.html" becomes a link with the text "vortaro".
std::string article_list(const std::vector<std::string>& article_files) {
  std::string list;
  for (const std::string& file : article_files) {
    // Removing the last five bytes is sound only because callers pass names that passed
    // is_article_file_name, which requires the ".html" ending.
    const std::string name = escape_markup(file.substr(0, file.size() - std::string_view(".html").size()));
    list += "<li><a href=\"" + escape_markup(file) + "\">" + name + "</a></li>\n";
  }
  return list;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> start_page_kit(std::string_view title,
                                                                const std::vector<std::string>& article_files) {
  const std::string markup_title = escape_markup(title);
  std::string page_title;  // the pages are windows-1251: what it lacks becomes a reference
  // utf8_to_windows1251 returns npos on success. Any other value means the title is not valid
  // UTF-8, so the pages get the plain title "Tavo" instead.
  if (text::utf8_to_windows1251(markup_title, page_title) != std::string_view::npos) page_title = "Tavo";
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) {
    const EmbeddedFile& file = EMBEDDED_FILES[i];
    std::string bytes(file.bytes);
    // Only files that carry the mark are rewritten. Files named with ".html" get the windows-1251
    // title; every other file keeps the escaped UTF-8 title.
    if (bytes.find(TITLE_MARK) != std::string::npos) {
      bytes = replace_all(std::move(bytes), TITLE_MARK, is_windows1251_page(file.name) ? page_title : markup_title);
    }
    // Only the start page gets the list of articles.
    if (file.name == START_PAGE) bytes = replace_all(std::move(bytes), ARTICLES_MARK, article_list(article_files));
    files.emplace_back(file.name, std::move(bytes));
  }
  return files;
}

std::vector<std::string> write_start_page_kit(const std::string& source, const std::string& dir, std::string title,
                                              std::vector<IndexProblem>& problems) {
  namespace fs = std::filesystem;
  std::vector<std::string> written;
  std::error_code error;
  // When the source already has its own start page, no kit is written and the returned list is
  // empty.
  if (fs::exists(fs::path(source) / START_PAGE, error)) return written;
  // An empty title falls back to the last component of the data directory, so "/data/eo-ru" gives
  // "eo-ru".
  if (title.empty()) title = fs::path(dir).filename().string();
  std::vector<std::string> article_files;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::string bytes;
    // A file counts as an article file only if the search can reference its name and its bytes
    // hold at least one "<dl" tag with an id.
    if (is_article_file_name(name) && platform::read_file(it->path().string(), bytes) &&
        !find_article_starts(bytes).empty()) {
      article_files.push_back(name);
    }
  }
  // Sorting makes the start page's article list independent of the order the directory lists its
  // files in.
  std::sort(article_files.begin(), article_files.end());
  for (const auto& [name, bytes] : start_page_kit(title, article_files)) {
    // Any kit file the source already has is skipped, so the user's own version stays.
    if (fs::exists(fs::path(source) / name, error)) continue;
    std::string write_error;
    if (platform::replace_file(dir + "/" + name, bytes, write_error)) {
      written.push_back(name);
    } else {
      // A failed write is reported with an empty file name, and the remaining kit files are still
      // written.
      problems.push_back({"", 0, write_error});
    }
  }
  return written;
}

}  // namespace indexer
