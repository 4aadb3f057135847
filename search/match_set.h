// match_set.h - a sorted set of at most 2047 distinct strings (article references of one search).
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace search {

inline constexpr int MATCH_SET_CAPACITY = 2047;

// Elements in strictly ascending byte order (bytes unsigned, the order of the index file). A full set
// drops further elements. Owned by one search. The strings stay where they were first stored; the
// order is kept in views of them, so that an insertion moves views, not strings.
class MatchSet {
 public:
  int count() const { return static_cast<int>(elements_.size()); }
  // REQUIRES: 0 <= i < count().
  const char* at(int i) const { return elements_[static_cast<std::size_t>(i)].data(); }

  // The position of the element equal to `key`, else the number of elements before it.
  int find_position(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Adds a copy of `key` unless it is present or the set is full; a failed allocation changes nothing.
  void insert(std::string_view key);
  void clear() {
    elements_.clear();
    storage_.clear();
  }

 private:
  // Views of the strings of storage_ (each NUL-terminated), in order.
  std::vector<std::string_view> elements_;
  std::deque<std::string> storage_;
};

}  // namespace search
