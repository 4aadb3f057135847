// windows1251.h - the windows-1251 code page: converting UTF-8 text into it, and finding bytes that are not its text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "text/offset_map.h"

namespace text {

// The windows-1251 byte of the Unicode code point `code_point`, or -1 when the code page lacks it.
// ASCII maps to itself, controls included.
int windows1251_byte(char32_t code_point);

// The Unicode code point of a windows-1251 byte, or -1 for 0x98, the one byte the code page leaves
// undefined.
int windows1251_code_point(unsigned char byte);

// Decodes the UTF-8 character at `at` of `s` into `code_point`. Returns its length in bytes, or 0
// when the bytes there are no well-formed UTF-8 (a stray or missing continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF, or a sequence cut short by the end of `s`).
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& code_point);

// The windows-1251 bytes `bytes` as UTF-8, for messages; the undefined byte 0x98 becomes U+FFFD.
std::string windows1251_to_utf8(std::string_view bytes);

// Converts the UTF-8 text `utf8` to windows-1251, appending to `out`: every character the code page
// has becomes its byte, except those listed in `as_reference`; every other character, and those
// listed, becomes a decimal numeric character reference such as "&#265;". A byte order mark at the
// start is dropped. Returns the offset of the first byte that is not valid UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF), with `out` holding
// what was converted before it; or std::string_view::npos when all of it converted. `offsets`, when
// given, learns where each byte of `out` (from its size at the call on) came from in `utf8`.
std::size_t utf8_to_windows1251(std::string_view utf8, std::string& out, std::span<const char32_t> as_reference = {},
                                OffsetMap* offsets = nullptr);

// Why bytes read as windows-1251 are not text.
enum class TextFault {
  none,
  undefined_byte,  // 0x98
  control_byte,    // a C0 control other than tab, line feed and carriage return, or DEL
  utf8,            // UTF-8 that an editor wrote, which would show as mojibake
};

struct TextFaultAt {
  TextFault fault = TextFault::none;
  std::size_t offset = 0;  // of the first byte of the fault
  std::size_t length = 0;  // bytes the fault covers; the next search may begin after them
};

// The first fault in `bytes` at or after `from`, or TextFault::none. UTF-8 is recognized by shapes
// that Russian and Esperanto text in windows-1251 never has: a byte order mark at the start, two
// UTF-8 Cyrillic letters in a row (each a byte D0 or D1 and a byte 80 to BF, which read as windows-1251
// are "Р" or "С" followed by a punctuation mark or a Serbian letter), an Esperanto letter with a
// diacritic in UTF-8 (C4 or C5 and the letter's second byte: "Д‰" and the like), and the UTF-8 of
// the general punctuation block's dashes and quotes (E2 80 and a byte 80 to BF: "вЂ" and one more).
TextFaultAt find_text_fault(std::string_view bytes, std::size_t from = 0);

// A short English description of `fault`, such as "byte 0x98, undefined in windows-1251".
std::string describe_text_fault(std::string_view bytes, const TextFaultAt& fault);

}  // namespace text
