// wildcard.h - matches folded patterns with "*" against whole words (the x rule, optional parts).
#pragma once

namespace search {

// True when `pattern` matches the whole of `word`. A "*" never begins at an "x".
// Time is bounded by the product of the two lengths.
bool wildcard_match(const char* pattern, const char* word);

// True when `pattern` matches `word` or, where it has optional parts, one of its two variants.
// Words of any length are accepted.
bool match_word(const char* pattern, const char* word);

}  // namespace search
