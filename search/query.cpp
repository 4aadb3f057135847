// query.cpp - a search query string decoded into its options, its folded pattern and the pattern's prefix.
#include "search/query.h"

#include <algorithm>
#include <cstring>

#include "article/fold.h"
#include "text/edit_in_place.h"
#include "text/esperanto.h"
#include "text/windows1251.h"

namespace search {

namespace {

struct OptionFlag {
  const char* text;
  char letter;
};

// Looked for in this order, so the letters always come out as p, v, t, e, k.
constexpr OptionFlag OPTION_FLAGS[] = {
    {"&p=on", 'p'}, {"&v=on", 'v'}, {"&t=on", 't'}, {"&e=on", 'e'}, {"&k=on", 'k'},
};

// Room for the decoded pattern: the appended "*" and the terminator must still fit.
constexpr std::size_t DECODED_LIMIT = PATTERN_SIZE - 2;

// The byte that a "%" escape with the two bytes `high` and `low` stands for (low 8 bits count): any
// two bytes make an escape, hex digits or not.
unsigned char hex_pair_value(unsigned char high, unsigned char low) {
  auto digit = [](unsigned char c) {
    if (c >= '0' && c <= '9') return c - 48;
    if (c >= 'a' && c <= 'f') return c - 87;
    return c - 55;
  };
  return static_cast<unsigned char>(16 * digit(high) + digit(low));
}

// Percent-decodes `text` (NUL-terminated) into `out`, up to its end or a decoded NUL. A "%" without
// two bytes after it stands for itself. Never longer than `text`.
std::size_t percent_decode(const char* text, char* out) {
  std::size_t length = 0;
  for (const char* p = text; *p != '\0';) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '%' && p[1] != '\0' && p[2] != '\0') {
      byte = hex_pair_value(static_cast<unsigned char>(p[1]), static_cast<unsigned char>(p[2]));
      p += 3;
    } else {
      p += 1;
    }
    if (byte == 0) break;
    out[length++] = static_cast<char>(byte);
  }
  return length;
}

// A character of the pattern as it is written into the pattern buffer: one windows-1251 byte, or a
// letter in x-notation (two bytes). Zero length: the code point has no such form.
struct Converted {
  char bytes[2];
  std::size_t length;
};

Converted convert_code_point(char32_t cp) {
  if (const int byte = text::windows1251_byte(cp); byte >= 0) return {{static_cast<char>(byte), 0}, 1};
  if (const char base = text::esperanto_base(cp)) return {{base, 'x'}, 2};
  return {{0, 0}, 0};
}

// True when `bytes` are UTF-8 that hold at least one multi-byte character and every character has a
// windows-1251 or x-notation form. Text typed into an address bar arrives that way; windows-1251 text
// from the dictionary's own pages practically never forms such sequences.
bool is_convertible_utf8(std::string_view bytes) {
  bool multi_byte = false;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t cp = 0;
    const std::size_t length = text::decode_utf8(bytes, at, cp);
    if (length == 0 || convert_code_point(cp).length == 0) return false;
    multi_byte = multi_byte || length > 1;
    at += length;
  }
  return multi_byte;
}

// Writes the decoded `bytes` into `out`, converting UTF-8 characters when `from_utf8` is set. Stops
// when the next character would not fit DECODED_LIMIT bytes, so that an x-notation letter is never
// cut in half.
void write_pattern(std::string_view bytes, bool from_utf8, char (&out)[PATTERN_SIZE]) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    Converted c{{bytes[at], 0}, 1};
    std::size_t used = 1;
    if (from_utf8) {
      char32_t cp = 0;
      used = text::decode_utf8(bytes, at, cp);
      c = convert_code_point(cp);
    }
    if (c.length > DECODED_LIMIT - length) break;
    std::memcpy(out + length, c.bytes, c.length);
    length += c.length;
    at += used;
  }
  out[length] = '\0';
}

void replace_plus_by_blank(char* s) {
  for (; *s != '\0'; ++s)
    if (*s == '+') *s = ' ';
}

// Collapses every run of stars to one star (what replacing "**" by "*" until none is left gives).
void collapse_stars(char* s) {
  char* write = s;
  for (const char* read = s; *read != '\0'; ++read)
    if (!(*read == '*' && write > s && write[-1] == '*')) *write++ = *read;
  *write = '\0';
}

void remove_hyphens(char* s) {
  char* write = s;
  for (const char* read = s; *read != '\0'; ++read)
    if (*read != '-') *write++ = *read;
  *write = '\0';
}

}  // namespace

Query decode_search_query(std::string_view text) {
  // The options are cut out of the query before the pattern is read, as the pattern might hold them.
  char query[QUERY_TEXT_MAX + 1];
  const std::size_t query_length = std::min(text.size(), QUERY_TEXT_MAX);
  std::memcpy(query, text.data(), query_length);
  query[query_length] = '\0';

  Query out;
  std::size_t letters = 0;
  for (const OptionFlag& flag : OPTION_FLAGS)
    if (text::replace_first(query, flag.text, "")) out.option_letters[letters++] = flag.letter;
  out.option_letters[letters] = '\0';

  if (char* amp = std::strchr(query, '&')) *amp = '\0';
  const char* start = query;
  text::strip_prefix(start, "?");
  text::strip_prefix(start, "s=");
  char* value = query + (start - query);
  replace_plus_by_blank(value);

  // Decoded in place: percent-decoding never lengthens the text.
  const std::string_view decoded(value, percent_decode(value, value));
  char* pattern = out.search_pattern;
  write_pattern(decoded, is_convertible_utf8(decoded), out.search_pattern);
  article::entities_to_x(pattern);
  article::fold_case(pattern);
  if (!out.has_option('p')) {
    const std::size_t length = std::strlen(pattern);
    pattern[length] = '*';
    pattern[length + 1] = '\0';
  }
  collapse_stars(pattern);
  remove_hyphens(pattern);

  const std::size_t prefix_length = std::strcspn(pattern, "*");
  std::memcpy(out.search_prefix, pattern, prefix_length);
  out.search_prefix[prefix_length] = '\0';
  return out;
}

}  // namespace search
