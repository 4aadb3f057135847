// edit_in_place.cpp - in-place editing of NUL-terminated byte strings inside caller-owned buffers.
#include "text/edit_in_place.h"

#include <cstring>

namespace text {

namespace {

// Length of the string in `s`, looking at no more than `capacity` bytes; `capacity` when the buffer
// holds no terminator.
std::size_t bounded_length(const char* s, std::size_t capacity) {
  const void* nul = std::memchr(s, '\0', capacity);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : capacity;
}

// The leftmost occurrence of `find` in the first `length` bytes of `s`, or nullptr.
char* find_occurrence(char* s, std::size_t length, std::string_view find) {
  const std::size_t at = std::string_view(s, length).find(find);
  return at == std::string_view::npos ? nullptr : s + at;
}

// Replaces the `find_length` bytes at `at` by `repl` in one move of the tail, terminator included.
// The tail moves before the replacement is copied, so `repl` must not lie in the string.
void splice(char* at, std::size_t tail_length, std::size_t find_length, std::string_view repl) {
  std::memmove(at + repl.size(), at + find_length, tail_length - find_length + 1);
  if (!repl.empty()) std::memcpy(at, repl.data(), repl.size());
}

}  // namespace

bool strip_prefix(const char*& pos, std::string_view prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // A terminator in the text ends the comparison even against a NUL inside the prefix.
    if (pos[i] == '\0' || pos[i] != prefix[i]) return false;
  }
  pos += prefix.size();
  return true;
}

void delete_front(char* s, std::size_t n) {
  if (n == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == '\0') {
      s[0] = '\0';
      return;
    }
  }
  char* to = s;
  const char* from = s + n;
  while ((*to++ = *from++) != '\0') {
  }
}

void insert_front(char* s, std::string_view text) {
  if (text.empty()) return;
  std::memmove(s + text.size(), s, std::strlen(s) + 1);
  std::memcpy(s, text.data(), text.size());
}

char* replace_first(char* s, std::string_view find, std::string_view repl) {
  const std::size_t length = std::strlen(s);
  char* at = find_occurrence(s, length, find);
  if (!at) return nullptr;
  splice(at, length - static_cast<std::size_t>(at - s), find.size(), repl);
  return at;
}

bool insert_front(char* s, std::size_t capacity, std::string_view text) {
  const std::size_t length = bounded_length(s, capacity);
  if (length == capacity || text.size() > capacity - length - 1) return false;
  insert_front(s, text);
  return true;
}

}  // namespace text
