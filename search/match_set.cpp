// match_set.cpp - a sorted set of at most 2047 distinct strings (article references of one search).
#include "search/match_set.h"

#include <algorithm>
#include <new>

namespace search {

int MatchSet::find_position(std::string_view key) const {
  // std::string_view compares its bytes as unsigned char.
  const auto it = std::lower_bound(elements_.begin(), elements_.end(), key);
  return static_cast<int>(it - elements_.begin());
}

bool MatchSet::contains(std::string_view key) const {
  const int p = find_position(key);
  return p < count() && elements_[static_cast<std::size_t>(p)] == key;
}

void MatchSet::insert(std::string_view key) {
  const int p = find_position(key);
  if (p < count() && elements_[static_cast<std::size_t>(p)] == key) return;
  if (count() >= MATCH_SET_CAPACITY) return;
  // A search that runs out of memory goes on with the elements it has.
  try {
    storage_.emplace_back(key);
    elements_.insert(elements_.begin() + p, storage_.back());
  } catch (const std::bad_alloc&) {
    if (storage_.size() > elements_.size()) storage_.pop_back();
  }
}

}  // namespace search
