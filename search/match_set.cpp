// match_set.cpp - a sorted set of at most 2047 distinct strings (article references of one search).
#include "search/match_set.h"

#include <cstring>
#include <new>

namespace search {

MatchSet::~MatchSet() { clear(*this); }

// std::strcmp compares the bytes as unsigned char, which is the order of the index file.
int find_position(const MatchSet& set, const char* key) {
  int lo = 0;
  int hi = set.count_ - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int order = std::strcmp(set.slots_[mid], key);
    if (order < 0) {
      lo = mid + 1;
    } else if (order > 0) {
      hi = mid - 1;
    } else {
      return mid;
    }
  }
  return lo;
}

bool contains(const MatchSet& set, const char* key) {
  const int p = find_position(set, key);
  return p < set.count() && std::strcmp(set.at(p), key) == 0;
}

void insert(MatchSet& set, const char* key) {
  const int p = find_position(set, key);
  if (p < set.count_ && std::strcmp(set.slots_[p], key) == 0) return;
  if (set.count_ >= MATCH_SET_CAPACITY) return;

  const std::size_t size = std::strlen(key) + 1;
  char* copy = new (std::nothrow) char[size];
  if (!copy) return;
  std::memcpy(copy, key, size);

  std::memmove(&set.slots_[p + 1], &set.slots_[p], static_cast<std::size_t>(set.count_ - p) * sizeof(char*));
  set.slots_[p] = copy;
  ++set.count_;
}

void clear(MatchSet& set) {
  for (int i = 0; i < set.count_; ++i) {
    delete[] set.slots_[i];
    set.slots_[i] = nullptr;
  }
  set.count_ = 0;
}

}  // namespace search
