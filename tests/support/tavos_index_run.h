// tavos_index_run.h - runs the real tavos-index for the tests that build it (TAVOS_INDEX_BINARY).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct ProgramRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs tavos-index with `arguments` (a shell word list) and gathers what it says.
inline ProgramRun run_tavos_index(const std::string& arguments) {
  ProgramRun run;
  std::FILE* pipe = ::popen((std::string(TAVOS_INDEX_BINARY) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace testsupport
