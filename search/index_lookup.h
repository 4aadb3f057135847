// index_lookup.h - finds the index lines of a search by bisecting the sorted index file, never loading it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "search/search_state.h"

namespace search {

// A word of the index (headword or article reference) of up to 79 bytes and its terminator.
inline constexpr std::size_t INDEX_WORD_SIZE = 80;

// The index is "index.ind": lines sorted by headword in byte order (bytes unsigned), each a headword,
// then article references each after one blank, then LF (a CR before it is allowed). A word ends at a
// blank, LF, CR or NUL; a tab is part of it. All functions here read the stream one byte at a time
// from its current position, so that they share one position and one end-of-file indicator.

// Reads the first word of a line into `word` and leaves the stream at the start of the next line.
// A word of more than 79 bytes is cut to its first 79. False when no line was left to read (the end of
// the file, or a read error, before the first byte).
bool read_headword(std::FILE* file, char (&word)[INDEX_WORD_SIZE]);

// Reads the next word of the current line into `token`, cut to 79 bytes; `*overlong` (when given)
// tells whether it was cut. True when more words may follow on the line (the word ended at a blank,
// CR or NUL); false when it ended the line (LF, the end of the file or a read error).
bool read_index_token(std::FILE* file, char (&token)[INDEX_WORD_SIZE], bool* overlong = nullptr);

// The byte offset of the first line whose headword does not sort before `prefix`, with the stream
// positioned there; the end-of-file offset when every headword sorts before it; -1 for an empty
// file or a stream whose length cannot be found. About log2(length) probes of one line each.
// REQUIRES: `index_file` is opened "rb".
long seek_index(std::FILE* index_file, const char* prefix);

// From the stream's position (the one seek_index returned), reads the lines whose headword begins with
// state.search_prefix and inserts the references of those that state.search_pattern matches into
// state.found_refs. Ends at the first other line, or at the end of the file or a read error. References
// of more than 79 bytes are passed over.
void collect_references(std::FILE* index_file, SearchState& state);

}  // namespace search
