// syntax.h - what an article file and its index look like to the search and to the index builder.
//
// The article reader, the kind filter, the highlighter and the index builder all obey these rules;
// a change here changes how every one of them reads the dictionary, and the committed index must be
// rebuilt with it.
#pragma once

#include <cstddef>
#include <string_view>

namespace article {

// An article begins at its offset, normally on this markup, and ends with the token that holds
// ARTICLE_END.
inline constexpr std::string_view ARTICLE_START = "<dl";
inline constexpr std::string_view ARTICLE_END = "</dl>";

// Written after every article of a result page, and once more before an article whose kind differs
// from the last one's.
inline constexpr std::string_view ARTICLE_SEPARATOR = "\n<hr />\n";

// A token of article text ends right after a markup that begins with one of these: links and
// definition lists bound tokens. Compared over the whole beginning, case-sensitive.
inline constexpr std::string_view TOKEN_ENDING_MARKUPS[] = {"<a ", "</a", "<dl", "</dl"};

// Markups that sit inside a word: the article reader never ends a long token right after one. The
// highlighter goes on with the same word across them: the bytes of an emphasis are taken into the
// bare word (and removed again as noise), while a span joins the pieces around it.
inline constexpr std::string_view SPAN_OPEN_PREFIX = "<span ";
inline constexpr std::string_view SPAN_CLOSE = "</span>";
inline constexpr std::string_view EM_OPEN = "<em>";
inline constexpr std::string_view EM_CLOSE = "</em>";
inline constexpr std::string_view WORD_JOINING_MARKUPS[] = {SPAN_OPEN_PREFIX, SPAN_CLOSE, EM_OPEN, EM_CLOSE};

// The root of a headword is marked with this span; it belongs to the marked region of its word.
inline constexpr std::string_view RAD_SPAN_OPEN = "<span class=\"rad\">";

// Guillemets around a word stay outside its mark.
inline constexpr std::string_view LEFT_GUILLEMET = "&laquo;";
inline constexpr std::string_view RIGHT_GUILLEMET = "&raquo;";

// The markups whose words the options select, as bits of a tag state. Only these exact forms count:
// '<i class="x">' or '<DT>' change nothing, and there is no nesting count.
inline constexpr int TAG_I = 1;      // examples
inline constexpr int TAG_DT = 2;     // headwords
inline constexpr int TAG_SMALL = 4;  // notes

struct TrackedMarkup {
  std::string_view text;
  int bit;
  bool opens;
};
inline constexpr TrackedMarkup TRACKED_MARKUPS[] = {
    {"<i>", TAG_I, true},     {"</i>", TAG_I, false},       {"<dt>", TAG_DT, true},
    {"</dt>", TAG_DT, false}, {"<small>", TAG_SMALL, true}, {"</small>", TAG_SMALL, false},
};

// The kinds of text an index reference points at, by the digit that begins the reference, and the
// option letters that show an article reached through such a reference. Any other digit is a kind
// that is always shown.
inline constexpr char KIND_HEADWORD = '1';
inline constexpr char KIND_TRANSLATION = '2';
inline constexpr char KIND_EXAMPLE = '3';
inline constexpr char KIND_NOTE = '4';
inline constexpr char KIND_EXAMPLE_NOTE = '5';

struct KindRule {
  char kind;
  std::string_view option_letters;  // every one of them must be on
};
inline constexpr KindRule KIND_RULES[] = {
    {KIND_HEADWORD, "v"}, {KIND_TRANSLATION, "t"}, {KIND_EXAMPLE, "k"}, {KIND_NOTE, "e"}, {KIND_EXAMPLE_NOTE, "ke"},
};

// Which words an option letter selects for marking: those under the markup `tag_bit`, or for a
// `tag_bit` of 0 those outside all three tracked markups.
struct OptionScope {
  char letter;
  int tag_bit;
};
inline constexpr OptionScope OPTION_SCOPES[] = {{'k', TAG_I}, {'v', TAG_DT}, {'e', TAG_SMALL}, {'t', 0}};

// The kind under which the index files a word that stands under the markups of `tag_state`: the
// kind whose option marks it there.
constexpr char kind_of_tag_state(int tag_state) {
  if (tag_state & TAG_DT) return KIND_HEADWORD;
  if (tag_state & TAG_I) return KIND_EXAMPLE;
  if (tag_state & TAG_SMALL) return KIND_NOTE;
  return KIND_TRANSLATION;
}

// The bytes that end a word. Tab, CR, parentheses, quotes, "-", "/" and "*" do not.
inline constexpr std::string_view WORD_TERMINATORS = " \n.,;:=!?";

namespace detail {
struct ByteSet {
  bool has[256] = {};
  constexpr explicit ByteSet(std::string_view bytes, std::string_view more = {}) {
    for (char c : bytes) has[static_cast<unsigned char>(c)] = true;
    for (char c : more) has[static_cast<unsigned char>(c)] = true;
  }
};
inline constexpr ByteSet WORD_TERMINATOR_SET{WORD_TERMINATORS};
}  // namespace detail

// A table look-up: this runs for every byte of every article a search copies.
constexpr bool is_word_terminator(char c) { return detail::WORD_TERMINATOR_SET.has[static_cast<unsigned char>(c)]; }

// Removed from a word, in this order and each as often as it occurs, before the word is matched.
inline constexpr std::string_view NOISE_STRINGS[] = {
    EM_OPEN,        EM_CLOSE,        "&#8211;", "&#183;", "&#769;",      "*",        "-",  "=", "&mdash;", "&ndash;",
    LEFT_GUILLEMET, RIGHT_GUILLEMET, "&gt;",    "&lt;",   RAD_SPAN_OPEN, SPAN_CLOSE, "\"", "'", "/",
};

// The first bytes of the NOISE_STRINGS; "&" also begins every numeric character reference. A word
// without any of them needs no cleaning.
inline constexpr std::string_view NOISE_FIRST_BYTES = "<&*-=\"'/";

constexpr bool noise_first_bytes_cover_noise_strings() {
  for (std::string_view noise : NOISE_STRINGS)
    if (NOISE_FIRST_BYTES.find(noise[0]) == std::string_view::npos) return false;
  return true;
}
static_assert(noise_first_bytes_cover_noise_strings());

// The word index of a dictionary directory: lines sorted by headword, each a headword followed by the
// article references of the word, each after one blank.
inline constexpr std::string_view INDEX_FILE_NAME = "index.ind";

// A word of the index (headword or article reference) of up to 79 bytes and its terminator.
inline constexpr std::size_t INDEX_WORD_SIZE = 80;
inline constexpr std::size_t INDEX_WORD_MAX = INDEX_WORD_SIZE - 1;

// The markup wrapped around a matched word, and the bytes one marking adds to a token.
inline constexpr std::string_view FOUND_OPEN = "<span class=\"found\">";
inline constexpr std::string_view FOUND_CLOSE = "</span>";
inline constexpr std::size_t MARK_LENGTH = FOUND_OPEN.size() + FOUND_CLOSE.size();

// The longest article text a token holds before the highlighter marks it. The article reader ends a
// longer token early, at a point where no word or markup is cut wherever it can.
inline constexpr std::size_t TOKEN_TEXT_MAX = 1023;

// An article reference in the index: a kind digit, the article file's name (ASCII letters, at most
// ARTICLE_NAME_SIZE - 1 of them; the file is the name followed by ARTICLE_FILE_SUFFIX) and the
// decimal byte offset of the article in that file, with nothing between them, such as 1abc120.
inline constexpr std::size_t ARTICLE_NAME_SIZE = 80;
inline constexpr std::string_view ARTICLE_FILE_SUFFIX = ".html";

constexpr bool is_article_name_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace article
