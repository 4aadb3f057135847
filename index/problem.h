// problem.h - what tavos-index reports about a dictionary: a file, a place in it, and what is wrong.
#pragma once

#include <cstddef>
#include <string>

namespace indexer {

// Something the builder could not index or import, or found broken: the file's name in the directory,
// the byte offset as stored, and what is wrong. Printed as "FILE: byte OFFSET: MESSAGE".
struct IndexProblem {
  std::string file;
  std::size_t offset = 0;
  std::string message;
};

// A problem as one line of text.
inline std::string format_problem(const IndexProblem& problem) {
  if (problem.file.empty()) return problem.message;
  return problem.file + ": byte " + std::to_string(problem.offset) + ": " + problem.message;
}

}  // namespace indexer
