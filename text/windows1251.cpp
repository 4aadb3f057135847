// windows1251.cpp - the windows-1251 code page: converting UTF-8 text into it, and finding bytes that are not its text.
#include "text/windows1251.h"

#include <algorithm>
#include <cstdio>

#include "text/esperanto.h"

namespace text {

namespace {

// The code points of the bytes 0x80 to 0xBF; 0 marks 0x98, which the code page leaves undefined.
// 0xC0 to 0xFF are the Cyrillic letters А to я (U+0410 to U+044F) in order.
constexpr char16_t HIGH_HALF[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Code points U+0410 to U+044F map to the bytes 0xC0 to 0xFF by adding or subtracting the same
// distance, so this one constant stands for the whole upper half: U+0411 becomes 0xC1.
constexpr char32_t CYRILLIC_A = 0x0410;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code points reaching this come from decode_utf8, so they are at most 0x10FFFF; "&#1114111;"
// is ten characters, which fits the buffer of 16 with its terminator.
void append_reference(std::string& out, char32_t code_point) {
  char reference[16];
  const int length = std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(code_point));
  out.append(reference, static_cast<std::size_t>(length));
}

// An offset at or past the end never matches, so a shape cut short by the end of `s` is not
// reported.
bool byte_at_is(std::string_view s, std::size_t at, unsigned char low, unsigned char high) {
  if (at >= s.size()) return false;
  const unsigned char b = static_cast<unsigned char>(s[at]);
  return b >= low && b <= high;
}

// Whether `first` and `second` are the UTF-8 of one of the twelve Esperanto letters with diacritics.
bool is_esperanto_utf8(unsigned char first, unsigned char second) {
  // The two bytes of a code point below 0x800 in UTF-8: for ĉ, 0x0109 >> 6 is 4, giving C4, and
  // 0x0109 & 0x3F is 0x09, giving 89.
  for (const EsperantoLetter& letter : ESPERANTO_LETTERS) {
    if (first == (0xC0 | (letter.code_point >> 6)) && second == (0x80 | (letter.code_point & 0x3F))) return true;
  }
  return false;
}

// The length of a UTF-8 shape at `at` (see find_text_fault), or 0.
std::size_t utf8_shape_at(std::string_view s, std::size_t at) {
  // Only find_text_fault calls this, and only for a byte of 0xC4 or above, so `at` is inside `s`.
  const unsigned char b = static_cast<unsigned char>(s[at]);
  // A byte order mark counts only at the very start of the bytes; the same three bytes later on
  // are left to the E2-style check, which they do not match.
  if (at == 0 && s.substr(0, 3) == "\xEF\xBB\xBF") return 3;
  if ((b == 0xD0 || b == 0xD1) && byte_at_is(s, at + 1, 0x80, 0xBF) && byte_at_is(s, at + 2, 0xD0, 0xD1) &&
      byte_at_is(s, at + 3, 0x80, 0xBF)) {
    return 4;
  }
  if (at + 1 < s.size() && is_esperanto_utf8(b, static_cast<unsigned char>(s[at + 1]))) return 2;
  if (b == 0xE2 && byte_at_is(s, at + 1, 0x80, 0x80) && byte_at_is(s, at + 2, 0x80, 0xBF)) return 3;
  return 0;
}

}  // namespace

// REQUIRES: `at` < s.size(), since the lead byte is read before any length check.
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& code_point) {
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  std::size_t length;
  char32_t value;
  char32_t least;  // the smallest code point of this length: anything below is an overlong form
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of `s` fails here, before any of its continuation bytes are
  // read.
  if (s.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(s[at + i]);
    if (!is_continuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // The lead 0xF4 alone still lets through F4 90 and up, which decode past 0x10FFFF and are caught
  // here. E0 80 80 decodes to 0, below `least` 0x800, and is rejected as overlong.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

int windows1251_byte(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point >= CYRILLIC_A && code_point < CYRILLIC_A + 64)
    return static_cast<int>(0xC0 + (code_point - CYRILLIC_A));
  // Skipping the zero marker keeps 0x98 from ever being returned for a code point.
  for (int i = 0; i < 64; ++i) {
    if (HIGH_HALF[i] != 0 && HIGH_HALF[i] == code_point) return 0x80 + i;
  }
  return -1;
}

int windows1251_code_point(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return static_cast<int>(CYRILLIC_A + (byte - 0xC0));
  const char16_t code_point = HIGH_HALF[byte - 0x80];
  return code_point == 0 ? -1 : code_point;
}

std::string windows1251_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const int code_point = windows1251_code_point(static_cast<unsigned char>(c));
    // Every value here is below 0x10000, because the table holds 16-bit code points and U+FFFD
    // replaces 0x98, so at most three UTF-8 bytes are needed. For example 0xC0 becomes U+0410,
    // written as D0 90.
    const unsigned value = code_point < 0 ? 0xFFFD : static_cast<unsigned>(code_point);
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return out;
}

std::size_t utf8_to_windows1251(std::string_view utf8, std::string& out, std::span<const char32_t> as_reference,
                                OffsetMap* offsets) {
  const std::size_t base = out.size();
  // A dropped byte order mark is recorded as three source bytes that became none. Without a mark
  // the call adds an empty stretch of equal lengths, which the map ignores.
  std::size_t at = utf8.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (offsets) offsets->add(0, 0, 0, at);
  out.reserve(out.size() + utf8.size());
  while (at < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    // An ASCII byte stays one byte, so the map needs no entry for it.
    if (lead < 0x80) {  // most of an article file is markup in ASCII
      out.push_back(static_cast<char>(lead));
      ++at;
      continue;
    }
    char32_t code_point;
    const std::size_t length = decode_utf8(utf8, at, code_point);
    // `out` keeps everything converted before the bad byte, and the map covers only that part.
    if (length == 0) return at;
    const int byte = windows1251_byte(code_point);
    const std::size_t written = out.size();
    if (byte < 0 || std::find(as_reference.begin(), as_reference.end(), code_point) != as_reference.end()) {
      append_reference(out, code_point);
    } else {
      out.push_back(static_cast<char>(byte));
    }
    // Offsets into `out` are taken relative to `base`, its size at the call. A character becomes
    // either one byte or a reference of several bytes, never the same length as its two to four
    // source bytes, so every one of them is recorded.
    if (offsets) offsets->add(written - base, out.size() - written, at, length);
    at += length;
  }
  return std::string_view::npos;
}

TextFaultAt find_text_fault(std::string_view bytes, std::size_t from) {
  for (std::size_t at = from; at < bytes.size(); ++at) {
    const unsigned char b = static_cast<unsigned char>(bytes[at]);
    if (b == 0x98) return {TextFault::undefined_byte, at, 1};
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return {TextFault::control_byte, at, 1};
    // Every UTF-8 shape begins with a byte of 0xC4 or above (C4, C5, D0, D1, E2, EF), so lower
    // bytes need no shape check. A high byte that starts no shape is passed over, and the scan
    // moves on by one byte.
    if (b >= 0xC4) {
      if (const std::size_t length = utf8_shape_at(bytes, at)) return {TextFault::utf8, at, length};
    }
  }
  return {};
}

std::string describe_text_fault(std::string_view bytes, const TextFaultAt& fault) {
  char hex[8];
  std::string shown;
  // Shows the fault's bytes in hex, separated by spaces, and stops at the end of `bytes` even if
  // `length` reaches past it. Each entry is at most " FF" and fits `hex`.
  for (std::size_t i = 0; i < fault.length && fault.offset + i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", static_cast<unsigned char>(bytes[fault.offset + i]));
    shown += hex;
  }
  switch (fault.fault) {
    case TextFault::none: return "no fault";
    case TextFault::undefined_byte: return "byte " + shown + " is undefined in windows-1251";
    case TextFault::control_byte: return "control byte " + shown + " is not text";
    case TextFault::utf8: return "bytes " + shown + " are UTF-8, not windows-1251";
  }
  // Reached only for a value outside the four named faults.
  return "";
}

}  // namespace text
