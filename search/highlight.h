// highlight.h - marks the words of article text that the pattern matches, where the options look for them.
#pragma once

#include <cstddef>

#include "article/reader.h"
#include "search/query.h"

namespace search {

// Takes the next word of `token` from `cursor` on, moves `cursor` behind it, keeps `tag_state` up to
// date with the markups passed, and wraps the word in FOUND_OPEN and FOUND_CLOSE when the options of
// `query` select words under the markups open at it and its pattern matches the word's bare, folded
// form. After a marking `cursor` is MARK_LENGTH further, on the same character. Reads the token only
// from `cursor` to the word's end, and the seven bytes before the word's end, never before token.text.
// REQUIRES: cursor < strlen(token.text); every byte from `cursor` on is unmarked article text.
void highlight_token(const Query& query, int& tag_state, article::Token& token, std::size_t& cursor);

}  // namespace search
