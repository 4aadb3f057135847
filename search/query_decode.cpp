// query_decode.cpp - turns a search query string into the option letters and the folded search pattern.
#include "search/query_decode.h"

#include <cstdint>
#include <cstring>

#include "search/fold.h"
#include "text/edit_in_place.h"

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

// Yields the bytes of the percent-decoded pattern one at a time, up to the end of the text or a
// decoded NUL. A "%" without two bytes after it stands for itself; nothing past the terminator is read.
class PercentReader {
 public:
  explicit PercentReader(const char* text) : pos_(text) {}

  // The next byte (0-255), or -1 at the end.
  int next() {
    if (ended_ || *pos_ == '\0') return end();
    int byte = static_cast<unsigned char>(*pos_);
    if (byte == '%' && pos_[1] != '\0' && pos_[2] != '\0') {
      byte = hex_pair_value(static_cast<unsigned char>(pos_[1]), static_cast<unsigned char>(pos_[2])) & 0xFF;
      pos_ += 3;
    } else {
      pos_ += 1;
    }
    return byte == 0 ? end() : byte;
  }

 private:
  int end() {
    ended_ = true;
    return -1;
  }

  const char* pos_;
  bool ended_ = false;
};

// windows-1251 bytes 0x80 to 0xBF as Unicode code points; 0x98 is not assigned. Bytes 0xC0 to 0xFF
// are U+0410 to U+044F in order.
constexpr std::uint16_t CP1251_HIGH[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

struct EsperantoLetter {
  std::uint16_t code_point;
  char base;
};

constexpr EsperantoLetter ESPERANTO_LETTERS[] = {
    {0x0108, 'C'}, {0x0109, 'c'}, {0x011C, 'G'}, {0x011D, 'g'}, {0x0124, 'H'}, {0x0125, 'h'},
    {0x0134, 'J'}, {0x0135, 'j'}, {0x015C, 'S'}, {0x015D, 's'}, {0x016C, 'U'}, {0x016D, 'u'},
};

// A character of the pattern as it is written into the pattern buffer: one windows-1251 byte, or a
// letter in x-notation (two bytes). Zero length: the code point has no such form.
struct Converted {
  char bytes[2];
  std::size_t length;
};

Converted convert_code_point(std::uint32_t cp) {
  if (cp < 0x80) return {{static_cast<char>(cp), 0}, 1};
  if (cp >= 0x0410 && cp <= 0x044F) return {{static_cast<char>(0xC0 + (cp - 0x0410)), 0}, 1};
  for (int i = 0; i < 64; ++i)
    if (CP1251_HIGH[i] == cp) return {{static_cast<char>(0x80 + i), 0}, 1};
  for (const EsperantoLetter& letter : ESPERANTO_LETTERS)
    if (letter.code_point == cp) return {{letter.base, 'x'}, 2};
  return {{0, 0}, 0};
}

// Reads one UTF-8 character from `reader` whose first byte is `lead`. Returns its code point, or -1
// when the bytes are not a well-formed sequence of at most three bytes (longer ones never convert).
long read_utf8(PercentReader& reader, int lead) {
  if (lead < 0x80) return lead;
  int trailing;
  std::uint32_t cp;
  std::uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2, cp = lead & 0x0F, least = 0x800;
  } else {
    return -1;
  }
  for (int i = 0; i < trailing; ++i) {
    const int byte = reader.next();
    if (byte < 0 || (byte & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | static_cast<std::uint32_t>(byte & 0x3F);
  }
  if (cp < least) return -1;  // overlong
  return static_cast<long>(cp);
}

// True when the decoded pattern is UTF-8 that holds at least one multi-byte character and every
// character has a windows-1251 or x-notation form. Text typed into an address bar arrives that way;
// windows-1251 text from the dictionary's own pages practically never forms such sequences.
bool is_convertible_utf8(const char* text) {
  PercentReader reader(text);
  bool multi_byte = false;
  for (int lead = reader.next(); lead >= 0; lead = reader.next()) {
    const long cp = read_utf8(reader, lead);
    if (cp < 0 || convert_code_point(static_cast<std::uint32_t>(cp)).length == 0) return false;
    if (cp >= 0x80) multi_byte = true;
  }
  return multi_byte;
}

// Percent-decodes `text` into `out`, converting UTF-8 characters when `from_utf8` is set. Stops when
// the next character would not fit DECODED_LIMIT bytes, so that an x-notation letter is never cut in
// half.
void decode_pattern(const char* text, bool from_utf8, char* out) {
  PercentReader reader(text);
  std::size_t length = 0;
  for (int lead = reader.next(); lead >= 0; lead = reader.next()) {
    Converted c{{static_cast<char>(lead), 0}, 1};
    if (from_utf8) c = convert_code_point(static_cast<std::uint32_t>(read_utf8(reader, lead)));
    if (c.length > DECODED_LIMIT - length) break;
    std::memcpy(out + length, c.bytes, c.length);
    length += c.length;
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

int hex_pair_value(unsigned char high, unsigned char low) {
  auto digit = [](unsigned char c) {
    if (c >= '0' && c <= '9') return c - 48;
    if (c >= 'a' && c <= 'f') return c - 87;
    return c - 55;
  };
  return 16 * digit(high) + digit(low);
}

void decode_search_query(char* query, char (&option_letters)[OPTION_LETTERS_SIZE], char (&pattern_out)[PATTERN_SIZE]) {
  std::size_t letters = 0;
  for (const OptionFlag& flag : OPTION_FLAGS)
    if (text::replace_first(query, flag.text, "")) option_letters[letters++] = flag.letter;
  option_letters[letters] = '\0';

  if (char* amp = std::strchr(query, '&')) *amp = '\0';

  const char* start = query;
  text::strip_prefix(start, "?");
  text::strip_prefix(start, "s=");
  char* value = query + (start - query);
  replace_plus_by_blank(value);

  decode_pattern(value, is_convertible_utf8(value), pattern_out);
  entities_to_x(pattern_out);
  fold_case(pattern_out);
  if (!std::strchr(option_letters, 'p')) {
    const std::size_t length = std::strlen(pattern_out);
    pattern_out[length] = '*';
    pattern_out[length + 1] = '\0';
  }
  collapse_stars(pattern_out);
  remove_hyphens(pattern_out);
}

}  // namespace search
