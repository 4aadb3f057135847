// offset_map.cpp - where the bytes of a converted text came from.
#include "text/offset_map.h"

#include <algorithm>

namespace text {

std::size_t OffsetMap::source_offset(std::size_t out) const {
  // The last rewritten stretch that begins at or before `out`.
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), out,
                                      [](std::size_t offset, const Piece& piece) { return offset < piece.out; });
  if (after == pieces_.begin()) return out;
  const Piece& piece = *(after - 1);
  if (out < piece.out + piece.out_length) return piece.source;
  return piece.source + piece.source_length + (out - piece.out - piece.out_length);
}

}  // namespace text
