// edit_in_place.h - in-place editing of NUL-terminated byte strings inside caller-owned buffers.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// Moves `pos` past `prefix` when the text at `pos` starts with it. An empty prefix always matches.
// The text is never written.
bool strip_prefix(const char*& pos, std::string_view prefix);

// Removes the first `n` bytes of `s`; n at or past its length leaves it empty. Never reads past the
// terminator.
void delete_front(char* s, std::size_t n);

// Puts `text` in front of `s`.
// REQUIRES: the buffer holds strlen(s) + text.size() + 1 bytes from `s` on; `text` does not lie in `s`.
void insert_front(char* s, std::string_view text);

// Replaces the leftmost occurrence of `find` (not empty) in `s` by `repl`. Returns the position of the
// replacement (with an empty `repl`: of the byte that followed the occurrence), or nullptr when `find`
// does not occur. REQUIRES: room for the growth, as for insert_front.
char* replace_first(char* s, std::string_view find, std::string_view repl);

// The bounded insert_front, for strings that can grow. `capacity` is the number of bytes the buffer
// holds from `s` on, terminator included. When the result would not fit, nothing is changed and the
// result is false.
bool insert_front(char* s, std::size_t capacity, std::string_view text);

}  // namespace text
