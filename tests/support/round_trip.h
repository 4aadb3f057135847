// round_trip.h - searches a dictionary directory in-process, and checks that every indexed word leads back to its
// article, marked.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "article/syntax.h"
#include "search/searcher.h"
#include "support/files.h"

namespace roundtrip {

// The result page of `query` (starting with "?") over the dictionary in `dir`. The one place where
// the tests of the index builder call the search.
inline std::string search_page(const std::string& dir, const std::string& query) {
  // The files of a directory are read once for all its searches, as the server reads them.
  static std::map<std::string, std::unique_ptr<testsupport::DataFiles>> data;
  std::unique_ptr<testsupport::DataFiles>& files = data[dir];
  if (!files) files = std::make_unique<testsupport::DataFiles>(dir);
  search::Searcher searcher(files->files());
  std::string page;
  search::StringSink sink(page);
  searcher.render_search_page(query, "http://127.0.0.1:9999/", sink);
  return page;
}

// The query that finds exactly `word` (index bytes, windows-1251) in every kind of text.
inline std::string exact_query(std::string_view word) {
  std::string query = "?s=";
  for (char c : word) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      query += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", b);
      query += escape;
    }
  }
  return query + "&p=on&v=on&t=on&k=on&e=on";
}

inline void erase_all(std::string& s, std::string_view what) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

// The article at `offset` of the file `name`.html in `dir` as a page shows it: up to its "</dl>",
// read as text (CR LF as LF, NUL bytes dropped).
inline std::string article_text(const std::string& dir, const std::string& name, std::size_t offset) {
  const std::string bytes = testsupport::read_file(dir + "/" + name + std::string(article::ARTICLE_FILE_SUFFIX));
  if (offset >= bytes.size()) return "";
  std::size_t end = bytes.find(article::ARTICLE_END, offset);
  end = end == std::string::npos ? bytes.size() : end + article::ARTICLE_END.size();
  std::string text = bytes.substr(offset, end - offset);
  erase_all(text, std::string_view("\0", 1));
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// Whether `page` holds the article `article` with at least one word of it marked. Marks are taken out
// for the comparison; "</span>" is both a mark's end and a markup of articles, so it is taken out of
// both sides.
inline bool page_shows_marked(const std::string& page, std::string article) {
  erase_all(article, article::FOUND_CLOSE);
  std::size_t begin = 0;
  while (begin <= page.size()) {
    std::size_t end = page.find(article::ARTICLE_SEPARATOR, begin);
    if (end == std::string::npos) end = page.size();
    std::string piece = page.substr(begin, end - begin);
    const bool marked = piece.find(article::FOUND_OPEN) != std::string::npos;
    erase_all(piece, article::FOUND_OPEN);
    erase_all(piece, article::FOUND_CLOSE);
    if (marked && piece.ends_with(article)) return true;
    begin = end + article::ARTICLE_SEPARATOR.size();
  }
  return false;
}

struct IndexLine {
  std::string headword;
  std::string first_ref;
};

inline std::vector<IndexLine> read_index_lines(const std::string& dir) {
  const std::string index = testsupport::read_file(dir + "/index.ind");
  std::vector<IndexLine> lines;
  for (std::size_t at = 0; at < index.size();) {
    std::size_t end = index.find('\n', at);
    if (end == std::string::npos) end = index.size();
    const std::string line = index.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    const std::size_t next = line.find(' ', blank + 1);
    lines.push_back(
        {line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1, next - blank - 1)});
    at = end + 1;
  }
  return lines;
}

// For every line of `dir`/index.ind, searches for exactly its headword and checks that the page
// shows the article of the line's first reference with a word marked (a line's references after
// the first 2047 may not reach the page, the first always does). Returns the headwords that fail,
// at most `max_failures` of them, with what went wrong; `searched` counts the searches.
inline std::vector<std::string> round_trip_failures(const std::string& dir, std::size_t max_failures,
                                                    std::size_t& searched) {
  std::vector<std::string> failures;
  searched = 0;
  for (const IndexLine& line : read_index_lines(dir)) {
    ++searched;
    const std::string& ref = line.first_ref;
    std::size_t digits = 1;
    while (digits < ref.size() && article::is_article_name_byte(ref[digits])) ++digits;
    const std::string name = ref.substr(1, digits - 1);
    const std::size_t offset = std::strtoul(ref.c_str() + digits, nullptr, 10);
    const std::string article = article_text(dir, name, offset);
    const std::string page = search_page(dir, exact_query(line.headword));
    std::string failure;
    if (article.empty()) {
      failure = "no article at " + ref;
    } else if (!page_shows_marked(page, article)) {
      failure = "page does not show " + ref + " marked";
    }
    if (failure.empty()) continue;
    failures.push_back(line.headword + ": " + failure);
    if (failures.size() >= max_failures) break;
  }
  return failures;
}

}  // namespace roundtrip
