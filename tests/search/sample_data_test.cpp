// Checks the bundled sample dictionary: the index's order, line ends and references, the encoding of
// its pages, and the search forms of its start pages.
#include "article/fold.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string SAMPLE_DIR = std::string(TAVOS_SOURCE_DIR) + "/data/sample/";

// The index lookup reads words into 80-byte buffers.
constexpr std::size_t MAX_WORD = 79;

std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct IndexLine {
  std::string headword;
  std::vector<std::string> refs;
};

struct Reference {
  char kind;
  std::string name;
  std::size_t offset;
};

// Splits index.ind into lines and words; an empty word (two blanks in a row, a blank at the line
// end) is kept as an empty string so that the tests can see it.
std::vector<IndexLine> split_index(std::string_view data) {
  std::vector<IndexLine> lines;
  while (!data.empty()) {
    std::size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    IndexLine parsed;
    std::size_t blank = line.find(' ');
    parsed.headword = std::string(line.substr(0, blank));
    while (blank != std::string_view::npos) {
      line.remove_prefix(blank + 1);
      blank = line.find(' ');
      parsed.refs.emplace_back(line.substr(0, blank));
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

// A kind digit, the article file's name in letters, the decimal offset; nothing else.
std::optional<Reference> parse_reference(std::string_view token) {
  if (token.size() < 3 || token[0] < '1' || token[0] > '4') return std::nullopt;
  std::size_t pos = 1;
  while (pos < token.size() && std::isalpha(static_cast<unsigned char>(token[pos]))) ++pos;
  if (pos == 1 || pos == token.size()) return std::nullopt;
  std::size_t offset = 0;
  for (std::size_t i = pos; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return std::nullopt;
    offset = offset * 10 + static_cast<std::size_t>(token[i] - '0');
  }
  return Reference{token[0], std::string(token.substr(1, pos - 1)), offset};
}

class SampleIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> data = read_bytes(SAMPLE_DIR + "index.ind");
    ASSERT_TRUE(data.has_value()) << "cannot read " << SAMPLE_DIR << "index.ind";
    ASSERT_FALSE(data->empty());
    raw_ = *data;
    lines_ = split_index(raw_);
  }

  const std::string& article_file(const std::string& name) {
    auto it = articles_.find(name);
    if (it == articles_.end()) it = articles_.emplace(name, read_bytes(SAMPLE_DIR + name + ".html").value_or("")).first;
    return it->second;
  }

  std::string raw_;
  std::vector<IndexLine> lines_;
  std::map<std::string, std::string> articles_;
};

TEST_F(SampleIndex, LinesEndInLineFeedAndAreSortedByUnsignedBytes) {
  EXPECT_EQ(raw_.back(), '\n') << "the last line lacks its line feed";
  EXPECT_EQ(raw_.find('\r'), std::string::npos);
  EXPECT_EQ(raw_.find('\0'), std::string::npos);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines_[i].headword);
    ASSERT_FALSE(lines_[i].headword.empty());
    EXPECT_LE(lines_[i].headword.size(), MAX_WORD);
    EXPECT_FALSE(lines_[i].refs.empty());
    if (i > 0) {
      // std::string compares its bytes as unsigned char, the order the lookup bisects by; equal
      // neighbours would mean a headword split over two lines.
      EXPECT_LT(lines_[i - 1].headword, lines_[i].headword);
    }
  }
}

TEST_F(SampleIndex, HeadwordsAreStoredInTheFoldedFormOfASearch) {
  for (const IndexLine& line : lines_) {
    SCOPED_TRACE(line.headword);
    std::string folded = line.headword;
    article::entities_to_x(folded.data());
    folded.resize(std::strlen(folded.c_str()));
    article::fold_case(folded.data());
    EXPECT_EQ(folded, line.headword) << "a search could never reach this headword";
    // A search removes hyphens from its pattern, and "*" is always a wildcard.
    EXPECT_EQ(line.headword.find_first_of("-*&\t"), std::string::npos);
  }
}

TEST_F(SampleIndex, EveryReferenceNamesTheStartOfAnArticle) {
  for (const IndexLine& line : lines_) {
    for (const std::string& token : line.refs) {
      SCOPED_TRACE(line.headword + " " + token);
      ASSERT_LE(token.size(), MAX_WORD);
      std::optional<Reference> ref = parse_reference(token);
      ASSERT_TRUE(ref.has_value()) << "not a kind digit, a name and an offset";
      const std::string& article = article_file(ref->name);
      ASSERT_FALSE(article.empty()) << ref->name << ".html is missing or empty";
      ASSERT_LT(ref->offset, article.size());
      EXPECT_EQ(article.compare(ref->offset, 3, "<dl"), 0)
          << "found \"" << article.substr(ref->offset, 12) << "\"; regenerate the index";
      EXPECT_NE(article.find("</dl>", ref->offset), std::string::npos);
    }
  }
}

TEST_F(SampleIndex, HoldsTheWordsTheSampleIsMeantToShow) {
  struct Case {
    const char* headword;
    const char* ref_prefix;  // kind digit and article file
    const char* what;
  };
  const Case cases[] = {
      {"kato", "1k", "a headword in the CR LF file"},
      {"katido", "1k", "a derived word of the same article"},
      {"cxapelo", "1c", "an accented letter in x-notation"},
      {"abato", "1a", "the word without its optional part"},
      {"abatino", "1a", "the word with its optional part"},
      {"sudokcidento", "1s", "a hyphenated headword without its hyphen"},
      {"bonvenon", "3b", "a hyphenated word of an example"},
      {"\xEA\xEE\xF8\xEA\xE0", "2k", "a Russian translation (koshka)"},
      {"\xEA\xEE\xF2\xE5\xED\xEE\xEA", "2k", "a translation written with yo, filed under ye"},
      {"\xE5\xE6", "2ef", "a translation with a capital yo in an example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IndexLine* found = nullptr;
    for (const IndexLine& line : lines_)
      if (line.headword == c.headword) found = &line;
    ASSERT_NE(found, nullptr) << "no line for " << c.headword;
    bool has_ref = false;
    for (const std::string& token : found->refs) {
      std::optional<Reference> ref = parse_reference(token);
      has_ref |= ref && std::string(1, ref->kind) + ref->name == c.ref_prefix;
    }
    EXPECT_TRUE(has_ref) << "no reference " << c.ref_prefix << "... for " << c.headword;
  }
}

// The start page and the article files are windows-1251: Cyrillic as single bytes, never as the
// two-byte UTF-8 sequences an editor would write (D0 or D1 followed by a continuation byte).
TEST(SampleArticles, AreWindows1251) {
  struct Case {
    const char* file;
    const char* word;
  };
  const Case cases[] = {
      {"k.html", "\xEA\xEE\xF8\xEA\xE0"},               // koshka
      {"k.html", "\xEA\xEE\xF2\xB8\xED\xEE\xEA"},       // kotyonok, with yo
      {"a.html", "\xE2\xEE\xE4\xE0"},                   // voda
      {"c.html", "\xF8\xEB\xFF\xEF\xE0"},               // shlyapa
      {"s.html", "\xFE\xE3\xEE-\xE7\xE0\xEF\xE0\xE4"},  // yugo-zapad
      {"Tavo.html", "\xD1\xF2\xE0\xF2\xFC\xE8"},        // Stat'i, whose capital S is D1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::optional<std::string> data = read_bytes(SAMPLE_DIR + c.file);
    ASSERT_TRUE(data.has_value());
    EXPECT_NE(data->find(c.word), std::string::npos) << "a known Russian word is missing";
  }
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE_DIR)) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    std::string data = read_bytes(entry.path().string()).value_or("");
    EXPECT_NE(data.find("charset=windows-1251"), std::string::npos);
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
      unsigned char lead = static_cast<unsigned char>(data[i]);
      unsigned char next = static_cast<unsigned char>(data[i + 1]);
      if ((lead == 0xD0 || lead == 0xD1) && next >= 0x80 && next <= 0xBF) {
        ADD_FAILURE() << "UTF-8 Cyrillic at byte " << i;
        break;
      }
    }
  }
  EXPECT_GT(pages, 3);
}

// A form sends its fields in document order, and the search wants "s=" first and the flags in the
// order p, v, t, e, k; an unnamed submit button sends nothing.
TEST(SampleStartPage, SearchFormsSendThePatternFirstThenTheFlagsInOrder) {
  struct Case {
    const char* file;
    const char* form_tag;
  };
  const Case cases[] = {
      {"Tavo.html", "<form action=\"/\" method=\"get\">"},
      {"serco.html", "<form action=\"/\" method=\"post\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string page = read_bytes(SAMPLE_DIR + c.file).value_or("");
    std::size_t begin = page.find(c.form_tag);
    ASSERT_NE(begin, std::string::npos);
    std::size_t end = page.find("</form>", begin);
    ASSERT_NE(end, std::string::npos);
    std::string form = page.substr(begin, end - begin);

    std::string names;
    for (std::size_t at = form.find("<input"); at != std::string::npos; at = form.find("<input", at + 1)) {
      std::string input = form.substr(at, form.find('>', at) - at);
      std::size_t name = input.find("name=\"");
      if (name == std::string::npos) {
        EXPECT_NE(input.find("type=\"submit\""), std::string::npos) << input;
        continue;
      }
      names += input[name + 6];
      EXPECT_EQ(input[name + 7], '"') << input;
      if (input.find("type=\"checkbox\"") != std::string::npos) {
        EXPECT_NE(input.find("value=\"on\""), std::string::npos) << input;
      }
    }
    EXPECT_EQ(names, "spvtek");
    EXPECT_NE(form.find("name=\"v\" value=\"on\" checked=\"checked\""), std::string::npos);
  }
}

}  // namespace
