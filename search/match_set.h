// match_set.h - a sorted set of at most 2047 distinct strings (article references of one search).
#pragma once

namespace search {

inline constexpr int MATCH_SET_CAPACITY = 2047;

// Elements are heap copies in strictly ascending byte order (bytes unsigned). Owned by one search.
class MatchSet {
 public:
  MatchSet() = default;
  MatchSet(const MatchSet&) = delete;
  MatchSet& operator=(const MatchSet&) = delete;
  ~MatchSet();

  int count() const { return count_; }
  // REQUIRES: 0 <= i < count().
  const char* at(int i) const { return slots_[i]; }

 private:
  friend int find_position(const MatchSet& set, const char* key);
  friend void insert(MatchSet& set, const char* key);
  friend void clear(MatchSet& set);

  // One slot more than the set fills: the slot at count_ always exists and is null.
  char* slots_[MATCH_SET_CAPACITY + 1] = {};
  int count_ = 0;
};

// The position of the element equal to `key`, else the number of elements before it.
int find_position(const MatchSet& set, const char* key);
bool contains(const MatchSet& set, const char* key);
// Adds a copy of `key` unless it is present or the set is full; a failed allocation changes nothing.
void insert(MatchSet& set, const char* key);
void clear(MatchSet& set);

}  // namespace search
