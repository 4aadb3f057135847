// index_lookup.h - finds the index lines of a search by bisecting the sorted index.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "article/syntax.h"
#include "search/match_set.h"
#include "search/query.h"

namespace search {

using article::INDEX_WORD_SIZE;

// The index is "index.ind": lines sorted by headword in byte order (bytes unsigned), each a headword,
// then article references each after one blank, then LF (a CR before it is allowed). A word ends at a
// blank, LF, CR or NUL; a tab is part of it. All functions here read the index one byte at a time
// from the reader's position, so that they share one position and one end-of-file indicator.

// The bytes of an index with a read position and an end-of-file indicator that, as a stream's, is set
// by the first read at the end and cleared by a seek. The bytes stay the caller's.
class IndexReader {
 public:
  explicit IndexReader(std::string_view bytes) : bytes_(bytes) {}

  // The next byte (as unsigned char), or EOF at the end.
  int next_byte() {
    if (position_ < bytes_.size()) return static_cast<unsigned char>(bytes_[position_++]);
    ended_ = true;
    return EOF;
  }
  bool has_ended() const { return ended_; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  // REQUIRES: position <= size().
  void seek(std::size_t position) {
    position_ = position;
    ended_ = false;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Reads the first word of a line into `word` and leaves the reader at the start of the next line.
// A word of more than 79 bytes is cut to its first 79. False when no line was left to read (the end of
// the index before the first byte).
bool read_headword(IndexReader& index, char (&word)[INDEX_WORD_SIZE]);

// Reads the next word of the current line into `token`, cut to 79 bytes; `*overlong` (when given)
// tells whether it was cut. True when more words may follow on the line (the word ended at a blank,
// CR or NUL); false when it ended the line (LF or the end of the index).
bool read_index_token(IndexReader& index, char (&token)[INDEX_WORD_SIZE], bool* overlong = nullptr);

// The byte offset of the first line whose headword does not sort before `prefix`, with the reader
// positioned there; the end-of-file offset when every headword sorts before it; -1 for an empty
// index. About log2(length) probes of one line each.
long seek_index(IndexReader& index, const char* prefix);

// From the reader's position (the one seek_index returned), reads the lines whose headword begins with
// query.search_prefix and inserts the references of those that query.search_pattern matches into
// `found_refs`. Ends at the first other line, or at the end of the index. References of more
// than 79 bytes are passed over.
void collect_references(IndexReader& index, const Query& query, MatchSet& found_refs);

}  // namespace search
