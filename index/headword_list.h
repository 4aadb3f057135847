// headword_list.h - the headword list beside index.ind: its headwords, split into small static files by
// their leading letters, from which the start page takes only the parts near a word it cannot find.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Not "index": the C library has a function of that name.
namespace indexer {

// The list's folder in the data directory. It holds the parts, "0.txt", "1.txt", ..., each a run of
// index headwords in the order of the index, and "listo.txt", which says which part begins where.
inline constexpr std::string_view HEADWORD_DIR = "kapvortoj";
inline constexpr std::string_view HEADWORD_PARTS = "listo.txt";

// A part is closed once it holds this many bytes: small enough that a page fetches a handful of them
// for one word, large enough that a dictionary of a million lines needs only a few hundred.
inline constexpr std::size_t PART_BYTES = 16 * 1024;

// One file of the list: its name in HEADWORD_DIR and its bytes.
struct HeadwordFile {
  std::string name;
  std::string bytes;
};

// The files of the list for the index whose bytes are `index_text` (lines of a headword and its
// references, LF-ended, sorted by unsigned bytes).
//
// A part holds a line per headword: the headword (windows-1251, as in the index), a blank, and the
// kind digits of its references, each once in ascending order ("13"); a kind other than 1 to 5 is
// written 0. The list of parts, "listo.txt", holds a line per part: its name, its first headword, its
// size in bytes and its number of headwords, separated by blanks. The parts come first in the result
// and the list of parts last.
std::vector<HeadwordFile> make_headword_list(std::string_view index_text, std::size_t part_bytes = PART_BYTES);

// Writes `files` into `dir`/HEADWORD_DIR (created where missing), each through a temporary file renamed
// into place, the list of parts last; then removes the parts an earlier, longer list left behind.
// False, with `error` set, when it cannot.
bool write_headword_list(const std::string& dir, const std::vector<HeadwordFile>& files, std::string& error);

// Whether `dir`/HEADWORD_DIR holds exactly `files` (and no other part): "" when it does, else what
// differs first, such as "kapvortoj/3.txt is out of date".
std::string check_headword_list(const std::string& dir, const std::vector<HeadwordFile>& files);

}  // namespace indexer
