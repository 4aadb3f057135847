// match_set.h - a sorted set of at most 2047 distinct strings (article references of one search).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace search {

inline constexpr int MATCH_SET_CAPACITY = 2047;

// Elements in strictly ascending byte order (bytes unsigned, the order of the index file). A full set
// drops further elements. Owned by one search.
class MatchSet {
 public:
  int count() const { return static_cast<int>(elements_.size()); }
  // REQUIRES: 0 <= i < count().
  const char* at(int i) const { return elements_[static_cast<std::size_t>(i)].c_str(); }

  // The position of the element equal to `key`, else the number of elements before it.
  int find_position(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Adds a copy of `key` unless it is present or the set is full; a failed allocation changes nothing.
  void insert(std::string_view key);
  void clear() { elements_.clear(); }

 private:
  std::vector<std::string> elements_;
};

}  // namespace search
