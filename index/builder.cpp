// builder.cpp - builds the word index "index.ind" from the article files of a dictionary directory.
#include "index/builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "article/reader.h"
#include "article/reference.h"
#include "article/syntax.h"
#include "article/word.h"
#include "platform/file.h"
#include "text/windows1251.h"

namespace indexer {

namespace {

using article::ARTICLE_FILE_SUFFIX;
using article::ARTICLE_START;
using article::ArticleEnd;
using article::ArticleReader;
using article::BareWord;
using article::INDEX_FILE_NAME;
using article::INDEX_WORD_MAX;
using article::is_article_name_byte;
using article::kind_of_tag_state;
using article::KIND_TRANSLATION;
using article::reduce_word;
using article::split_optional;
using article::Token;

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the start tag `tag` (from its "<" up to, not including, its ">") has an attribute named id.
bool has_id_attribute(std::string_view tag) {
  for (std::size_t at = 1; at + 2 < tag.size(); ++at) {
    if (!is_tag_space(tag[at]) || ascii_lower(tag[at + 1]) != 'i' || ascii_lower(tag[at + 2]) != 'd') continue;
    std::size_t after = at + 3;
    while (after < tag.size() && is_tag_space(tag[after])) ++after;
    if (after < tag.size() && tag[after] == '=') return true;
  }
  return false;
}

std::string to_utf8(std::string_view windows1251) { return text::windows1251_to_utf8(windows1251); }

// Follows the bytes of an article file as stored while the article reader gives its text token by
// token: the reader drops NUL bytes and reads CR LF as one LF, while offsets count stored bytes.
class StoredOffsets {
 public:
  StoredOffsets(std::string_view bytes, std::size_t start) : bytes_(bytes), position_(start) {}

  // The stored offset of the next byte of text.
  std::size_t position() const { return position_; }

  // Moves over `length` bytes of text; returns the stored offset of the first of them.
  std::size_t advance(const char* text, std::size_t length) {
    skip_nul();
    const std::size_t start = position_;
    for (std::size_t i = 0; i < length; ++i) {
      skip_nul();
      const bool crlf = text[i] == '\n' && position_ + 1 < bytes_.size() && bytes_[position_] == '\r';
      position_ += crlf ? 2 : 1;
    }
    return start;
  }

  // The stored offset of byte `at` of a token whose text began at stored offset `token_start`.
  std::size_t offset_in(std::size_t token_start, const char* text, std::size_t at) const {
    StoredOffsets walk(bytes_, token_start);
    walk.advance(text, at);
    walk.skip_nul();
    return walk.position_;
  }

 private:
  void skip_nul() {
    while (position_ < bytes_.size() && bytes_[position_] == '\0') ++position_;
  }

  std::string_view bytes_;
  std::size_t position_;
};

bool has_cyrillic_letter(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
}

// The forms under which the index files a bare word standing under the markups `tag_state`: the
// word as it stands, or where it has optional parts the variants with and without them, as the search
// matches it; each only when it is indexable and of a kind the index takes. Their length is not
// checked here.
std::vector<std::string> indexed_forms(const std::string& bare, int tag_state, const IndexOptions& options) {
  std::vector<std::string> forms;
  std::string with(bare.size() + 1, '\0');
  std::string without(bare.size() + 1, '\0');
  if (split_optional(bare.c_str(), with.data(), without.data())) {
    forms.push_back(bare);
  } else {
    forms.emplace_back(with.c_str());
    forms.emplace_back(without.c_str());
  }
  const bool translation = kind_of_tag_state(tag_state) == KIND_TRANSLATION;
  std::erase_if(forms, [&](const std::string& form) {
    return !is_indexable_word(form) || (translation && !options.latin_translations && !has_cyrillic_letter(form));
  });
  return forms;
}

// The words of one article, and whether it ended as an article must.
struct ArticleWords {
  std::vector<std::pair<std::string, char>> words;  // indexed form and its kind digit
  bool has_end = false;
  std::size_t end = 0;  // stored offset just after the token that ended it
};

// Reads the article at `start` as a search copies it, token by token up to the token that holds
// "</dl>", and reduces each word of it as the highlighter does, to the forms the index files. Words
// too long for the index are reported with their stored offsets and left out.
ArticleWords read_article(std::string_view bytes, std::size_t start, std::string_view file_name,
                          const IndexOptions& options, std::vector<IndexProblem>& problems) {
  ArticleWords out;
  ArticleReader reader(bytes.substr(start));
  ArticleEnd end;
  StoredOffsets stored(bytes, start);
  auto token = std::make_unique<Token>();
  BareWord word;
  int tag_state = 0;
  while (!reader.has_ended()) {
    reader.read_token(*token);
    const char* text = token->text;
    const std::size_t length = std::strlen(text);
    const std::size_t token_start = stored.advance(text, length);
    for (std::size_t cursor = token->plain_from; text[cursor] != '\0';) {
      reduce_word(text, cursor, tag_state, word);
      if (word.bare[0] == '\0') continue;
      for (std::string& form : indexed_forms(word.bare, word.state, options)) {
        if (form.size() > INDEX_WORD_MAX) {
          problems.push_back({std::string(file_name), stored.offset_in(token_start, text, word.start),
                              "word \"" + to_utf8(form) + "\" is " + std::to_string(form.size()) +
                                  " bytes, more than the " + std::to_string(INDEX_WORD_MAX) +
                                  " an index word holds; not indexed"});
        } else {
          out.words.emplace_back(std::move(form), kind_of_tag_state(word.state));
        }
      }
    }
    if (end.ends_with(*token, std::string_view(text, length))) {
      out.has_end = true;
      break;
    }
  }
  out.end = stored.position();
  return out;
}

struct FileFault {
  text::TextFaultAt at;
  std::string description;
};

std::vector<FileFault> find_text_faults(std::string_view bytes) {
  std::vector<FileFault> faults;
  for (text::TextFaultAt fault = text::find_text_fault(bytes); fault.fault != text::TextFault::none;
       fault = text::find_text_fault(bytes, fault.offset + fault.length)) {
    faults.push_back({fault, text::describe_text_fault(bytes, fault)});
  }
  return faults;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

bool is_article_file_name(std::string_view file_name) {
  if (!file_name.ends_with(ARTICLE_FILE_SUFFIX)) return false;
  const std::string_view name = file_name.substr(0, file_name.size() - ARTICLE_FILE_SUFFIX.size());
  // The shortest reference: a kind digit, the name and a one-digit offset.
  if (name.empty() || name.size() + 2 > INDEX_WORD_MAX) return false;
  return std::all_of(name.begin(), name.end(), is_article_name_byte);
}

std::vector<std::size_t> find_article_starts(std::string_view bytes) {
  std::vector<std::size_t> starts;
  for (std::size_t at = bytes.find(ARTICLE_START); at != std::string_view::npos;
       at = bytes.find(ARTICLE_START, at + 1)) {
    const std::size_t after = at + ARTICLE_START.size();
    // "<dl" must be the whole tag name.
    if (after < bytes.size() && !is_tag_space(bytes[after]) && bytes[after] != '>' && bytes[after] != '/') continue;
    const std::size_t close = bytes.find('>', after);
    const std::string_view tag =
        bytes.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
    if (has_id_attribute(tag)) starts.push_back(at);
  }
  return starts;
}

bool is_indexable_word(std::string_view word) {
  return word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char c) {
           const unsigned char b = static_cast<unsigned char>(c);
           return (b >= 'a' && b <= 'z') || b >= 0xE0;
         });
}

namespace {

// The markups whose names the search reads, and only in lower case.
constexpr std::string_view ARTICLE_MARKUP_NAMES[] = {"dl", "dt", "dd", "i", "small", "a", "span", "em"};

// Reports each article markup written with upper-case letters (such as "<DT>"), which the search
// takes for text: once for each spelling, at its first place, with how often it occurs. Only in a file
// with an article, whatever the case of its "<dl".
void report_upper_case_markup(const std::string& file, std::string_view bytes, std::vector<IndexProblem>& problems) {
  struct Seen {
    std::string spelling;
    std::size_t first;
    std::size_t count;
  };
  std::vector<Seen> seen;
  for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
    std::size_t end = at + 1 + (at + 1 < bytes.size() && bytes[at + 1] == '/');
    const std::size_t name = end;
    while (end < bytes.size() && ((bytes[end] >= 'a' && bytes[end] <= 'z') || (bytes[end] >= 'A' && bytes[end] <= 'Z')))
      ++end;
    std::string lower(bytes.substr(name, end - name));
    for (char& c : lower) c = ascii_lower(c);
    if (lower == bytes.substr(name, end - name)) continue;
    if (std::find(std::begin(ARTICLE_MARKUP_NAMES), std::end(ARTICLE_MARKUP_NAMES), lower) ==
        std::end(ARTICLE_MARKUP_NAMES))
      continue;
    const std::string spelling(bytes.substr(at, end - at));
    auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.spelling == spelling; });
    if (it == seen.end()) {
      seen.push_back({spelling, at, 1});
    } else {
      ++it->count;
    }
  }
  if (seen.empty()) return;
  std::string lower_bytes(bytes);
  for (char& c : lower_bytes) c = ascii_lower(c);
  if (find_article_starts(lower_bytes).empty()) return;
  for (const Seen& s : seen) {
    std::string lower = s.spelling;
    for (char& c : lower) c = ascii_lower(c);
    problems.push_back({file, s.first,
                        "markup \"" + s.spelling + "\" is in upper case" +
                            (s.count > 1 ? " (" + std::to_string(s.count) + " times)" : std::string()) +
                            "; the search reads only \"" + lower + "\" and takes it for text"});
  }
}

// Whether the search can read the articles of the file at all: a name it can reference, and text that
// is not UTF-8. Reports why not.
bool is_indexable_file(const std::string& file, std::size_t first_start, const std::vector<FileFault>& faults,
                       std::vector<IndexProblem>& problems) {
  if (!is_article_file_name(file)) {
    problems.push_back({file, first_start,
                        "holds articles, but the search only reaches files named with ASCII letters and \".html\" "
                        "(at most " +
                            std::to_string(INDEX_WORD_MAX - 2) + " letters); not indexed"});
    return false;
  }
  for (const FileFault& fault : faults) {
    if (fault.at.fault != text::TextFault::utf8) continue;
    problems.push_back({file, fault.at.offset,
                        fault.description + "; the file is not indexed (convert it with tavos-index --import)"});
    return false;
  }
  return true;
}

// One article of a file: where it begins, where the next one begins, and its reference.
struct ArticlePlace {
  std::string_view bytes;
  std::string_view file;
  std::size_t start;
  std::size_t next;
  std::string reference;  // with a placeholder kind digit
};

// Reads the article at `place` and files its words in `words`, unless it has no proper end or holds
// one of the `faults` (each reported once, marked in `fault_reported`).
void index_article(const ArticlePlace& place, const IndexOptions& options, const std::vector<FileFault>& faults,
                   std::vector<bool>& fault_reported, IndexWords& words, std::vector<IndexProblem>& problems) {
  const std::string file(place.file);
  if (place.reference.size() > INDEX_WORD_MAX) {
    problems.push_back({file, place.start,
                        "the reference " + place.reference.substr(1) + " with its kind digit is " +
                            std::to_string(place.reference.size()) + " bytes, more than the " +
                            std::to_string(INDEX_WORD_MAX) + " an index word holds; not indexed"});
    return;
  }
  const ArticleWords article = read_article(place.bytes, place.start, place.file, options, problems);
  if (!article.has_end) {
    problems.push_back({file, place.start, "article has no end: no \"</dl>\" before the end of the file; not indexed"});
    return;
  }
  if (article.end > place.next) {
    problems.push_back(
        {file, place.start,
         "article has no \"</dl>\" before the next article at byte " + std::to_string(place.next) + "; not indexed"});
    return;
  }
  bool clean = true;
  for (std::size_t f = 0; f < faults.size(); ++f) {
    if (faults[f].at.offset < place.start || faults[f].at.offset >= article.end) continue;
    problems.push_back(
        {file, faults[f].at.offset,
         faults[f].description + "; the article at byte " + std::to_string(place.start) + " is not indexed"});
    fault_reported[f] = true;
    clean = false;
  }
  if (!clean) return;
  ++words.articles;
  for (const auto& [form, kind] : article.words) {
    std::string kinded = place.reference;
    kinded[0] = kind;
    words.entries.emplace_back(form, std::move(kinded));
  }
}

}  // namespace

bool index_article_file(std::string_view file_name, std::string_view bytes, const IndexOptions& options,
                        IndexWords& words, std::vector<IndexProblem>& problems) {
  const std::vector<std::size_t> starts = find_article_starts(bytes);
  const std::string file(file_name);
  if (is_article_file_name(file_name)) report_upper_case_markup(file, bytes, problems);
  if (starts.empty()) return false;
  const std::vector<FileFault> faults = find_text_faults(bytes);
  if (!is_indexable_file(file, starts[0], faults, problems)) return true;
  ++words.article_files;

  const std::string_view name = file_name.substr(0, file_name.size() - ARTICLE_FILE_SUFFIX.size());
  std::vector<bool> fault_reported(faults.size(), false);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    const ArticlePlace place{bytes, file_name, starts[i], next, article::format_reference('0', name, starts[i])};
    index_article(place, options, faults, fault_reported, words, problems);
  }
  for (std::size_t f = 0; f < faults.size(); ++f) {
    if (!fault_reported[f]) problems.push_back({file, faults[f].at.offset, faults[f].description});
  }
  return true;
}

std::string format_index(IndexWords& words, std::size_t* lines, std::size_t* references) {
  auto& entries = words.entries;
  // std::string compares its bytes as unsigned char: the order the index lookup bisects by.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::string out;
  std::size_t line_count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].first != entries[i - 1].first) {
      if (i > 0) out += '\n';
      out += entries[i].first;
      ++line_count;
    }
    out += ' ';
    out += entries[i].second;
  }
  if (!entries.empty()) out += '\n';
  if (lines) *lines = line_count;
  if (references) *references = entries.size();
  return out;
}

BuiltIndex build_index(const std::string& dir, const IndexOptions& options) {
  BuiltIndex built;
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(ARTICLE_FILE_SUFFIX) && it->is_regular_file(error)) names.push_back(name);
  }
  if (error) {
    built.problems.push_back({"", 0, "cannot read the directory " + dir + ": " + error.message()});
    return built;
  }
  std::sort(names.begin(), names.end());

  IndexWords words;
  std::string bytes;
  for (const std::string& name : names) {
    if (!platform::read_file(dir + "/" + name, bytes)) {
      built.problems.push_back({name, 0, std::string("cannot be read: ") + std::strerror(errno)});
      continue;
    }
    index_article_file(name, bytes, options, words, built.problems);
  }
  built.article_files = words.article_files;
  built.articles = words.articles;
  built.text = format_index(words, &built.lines, &built.references);
  return built;
}

bool write_index(const std::string& dir, std::string_view text, std::string& error) {
  return platform::replace_file(dir + "/" + std::string(INDEX_FILE_NAME), text, error);
}

IndexDifference compare_index(std::string_view expected, std::string_view found) {
  IndexDifference difference;
  if (expected == found) return difference;
  const std::vector<std::string_view> want = split_lines(expected);
  const std::vector<std::string_view> have = split_lines(found);
  difference.same = false;
  std::size_t i = 0;
  while (i < want.size() && i < have.size() && want[i] == have[i]) ++i;
  difference.line = i + 1;
  if (i < want.size()) difference.expected = want[i];
  if (i < have.size()) difference.found = have[i];
  return difference;
}

}  // namespace indexer
