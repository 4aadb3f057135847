// Fuzzes the highlighter: highlight_token called over a token, word after word, as the article copy
// calls it, in a random highlighter state (markups open, options, pattern). Every call must move the
// cursor on and may only wrap one stretch of what it passed in the two marks.
// Input: byte 0 the tag state (low three bits); byte 1 the options, a bit for each of "pvtek", and in
// bit 5 a start behind the first ">" (a token that finishes a cut markup); then pattern NUL token text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "search/highlight.h"
#include "support/search_support.h"

namespace {

using article::FOUND_CLOSE;
using article::FOUND_OPEN;
using article::MARK_LENGTH;

// Whether `after` is `before` with FOUND_OPEN and, behind it, FOUND_CLOSE put in, both between the
// offsets `from` and `to` of `after`.
bool adds_one_mark(std::string_view before, std::string_view after, std::size_t from, std::size_t to) {
  if (after.size() != before.size() + MARK_LENGTH || to > after.size()) return false;
  std::size_t same = 0;
  while (same < before.size() && before[same] == after[same]) ++same;
  for (std::size_t open = from; open <= same && open + MARK_LENGTH <= to; ++open) {
    if (after.substr(open, FOUND_OPEN.size()) != FOUND_OPEN) continue;
    for (std::size_t close = open; close + MARK_LENGTH <= to; ++close) {
      if (after.substr(close + FOUND_OPEN.size(), FOUND_CLOSE.size()) != FOUND_CLOSE) continue;
      if (after.substr(open + FOUND_OPEN.size(), close - open) == before.substr(open, close - open) &&
          after.substr(close + MARK_LENGTH) == before.substr(close)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto query = std::make_unique<search::Query>();
  static const auto token = std::make_unique<article::Token>();
  if (size < 2) return 0;
  int tag_state = data[0] & 7;
  std::size_t letters = 0;
  for (int bit = 0; bit < 5; ++bit)
    if (data[1] & (1 << bit)) query->option_letters[letters++] = "pvtek"[bit];
  query->option_letters[letters] = '\0';
  const bool behind_markup = data[1] & 0x20;

  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t pattern_end = rest.find('\0');
  const std::string_view pattern = rest.substr(0, std::min(pattern_end, search::PATTERN_SIZE - 1));
  std::memcpy(query->search_pattern, pattern.data(), pattern.size());
  query->search_pattern[pattern.size()] = '\0';
  rest = pattern_end == std::string_view::npos ? std::string_view() : rest.substr(pattern_end + 1);
  // A token holds no NUL and at most TOKEN_TEXT_MAX bytes.
  rest = rest.substr(0, std::min(rest.find('\0'), article::TOKEN_TEXT_MAX));
  testsupport::set_token_text(*token, rest);

  std::size_t cursor = 0;
  if (behind_markup) cursor = rest.find('>') == std::string_view::npos ? rest.size() : rest.find('>') + 1;
  std::string before;
  while (token->text[cursor] != '\0') {
    before = token->text;
    const std::size_t from = cursor;
    search::highlight_token(*query, tag_state, *token, cursor);
    const std::string_view after(token->text);
    if (tag_state < 0 || tag_state > 7) __builtin_trap();
    if (cursor > after.size()) __builtin_trap();
    if (after.size() == before.size()) {
      if (after != before || cursor <= from) __builtin_trap();
    } else if (cursor < from + MARK_LENGTH + 1 || !adds_one_mark(before, after, from, cursor)) {
      __builtin_trap();
    }
  }
  return 0;
}
