// decimal.h - reads a decimal number the way "%d" does, saturating instead of overflowing.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

struct Decimal {
  bool found = false;      // a digit followed the white space and the sign
  std::int64_t value = 0;  // within [-bound - 1, bound], the range of a signed integer

  std::size_t end = 0;  // offset just past the last digit read
};

// Reads `s` from `at` as "%d" reads it: leading white space, an optional sign, then digits; anything
// after the digits is left unread. A value past the range [-bound - 1, bound] stays at its end, so
// that no input can overflow.
constexpr Decimal read_decimal(std::string_view s, std::size_t at = 0, std::int64_t bound = INT32_MAX) {
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (at < s.size() && is_space(s[at])) ++at;
  bool negative = false;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
  Decimal out;
  if (at == s.size() || !is_digit(s[at])) return out;
  out.found = true;
  const std::int64_t limit = negative ? bound + 1 : bound;
  std::int64_t value = 0;
  for (; at < s.size() && is_digit(s[at]); ++at) {
    value = value * 10 + (s[at] - '0');
    if (value > limit) value = limit;
  }
  out.value = negative ? -value : value;
  out.end = at;
  return out;
}

}  // namespace text
