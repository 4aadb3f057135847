// offset_map.h - where the bytes of a converted text came from: output offsets back to source offsets.
#pragma once

#include <cstddef>
#include <vector>

namespace text {

// A conversion that rewrites some stretches of its input into stretches of another length and copies
// the rest byte for byte records each rewritten stretch here, in order. An offset into the output
// then leads back to the offset of the input byte it came from.
class OffsetMap {
 public:
  // The input bytes [source, source + source_length) became the output bytes [out, out + out_length).
  // REQUIRES: stretches are added in increasing order and do not overlap.
  void add(std::size_t out, std::size_t out_length, std::size_t source, std::size_t source_length) {
    if (out_length != source_length) pieces_.push_back({out, out_length, source, source_length});
  }

  // The offset of the input byte that output byte `out` came from: the start of its stretch when it
  // lies in a rewritten one.
  std::size_t source_offset(std::size_t out) const;

 private:
  struct Piece {
    std::size_t out;
    std::size_t out_length;
    std::size_t source;
    std::size_t source_length;
  };
  std::vector<Piece> pieces_;
};

}  // namespace text
