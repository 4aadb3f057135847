// tavos_index_main.cpp - the tavos-index program: builds or checks a dictionary's word index, and imports pages written
// in UTF-8.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "article/syntax.h"
#include "index/builder.h"
#include "index/headword_list.h"
#include "index/import.h"
#include "index/kit.h"
#include "platform/file.h"
#include "text/windows1251.h"

#ifndef TAVOS_VERSION
// The version --version prints when the build defines none.
#define TAVOS_VERSION "0"
#endif

namespace {

// Exit statuses: all went well; something was reported (a page or article left out, or with --check
// an index that is out of date), while everything else was done; the command could not be carried out.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REPORTED = 1;
// Used for usage errors, a dictionary directory that cannot be read, and an index or headword list
// that cannot be written.
constexpr int EXIT_FAILED = 2;

constexpr const char* USAGE =
    "usage: tavos-index [OPTIONS] DIR\n"
    "       tavos-index --check [OPTIONS] DIR\n"
    "       tavos-index --import [OPTIONS] SRC DIR\n";

constexpr const char* HELP =
    "Builds index.ind, the word index of the dictionary in DIR, from its article files.\n"
    "\n"
    "  DIR                     write DIR/index.ind (through a temporary file renamed into place)\n"
    "                          and the headword list the start page suggests from, DIR/kapvortoj/\n"
    "  --check DIR             write nothing; tell whether DIR/index.ind and DIR/kapvortoj/ are\n"
    "                          up to date\n"
    "  --import SRC DIR        convert the pages of SRC from UTF-8 into DIR as windows-1251,\n"
    "                          copy its other files, then index DIR\n"
    "  --title TEXT            the title of the start page an import writes where SRC has none\n"
    "                          (default: the name of DIR)\n"
    "  --latin-translations    index plain-text words of Latin letters as translations too\n"
    "                          (by default only words with Cyrillic letters are)\n"
    "  --quiet                 print no summary\n"
    "  --help, --version\n"
    "\n"
    "An article is a <dl> element with an id attribute, in a file named with ASCII letters and\n"
    "\".html\". Problems go to standard error as FILE: byte OFFSET: MESSAGE (after an import, as\n"
    "SOURCE:LINE:COLUMN: MESSAGE of the page written in UTF-8); what they concern is\n"
    "left out and everything else is indexed.\n"
    "Exit status: 0 done; 1 something was reported or left out, or the index is out of date\n"
    "(--check); 2 usage error or the index could not be written.\n"
    "See tavos-index(1).\n";

// What main's loop reads from the command line; build and check take their options and the quiet
// flag from it.
struct Arguments {
  bool check = false;
  bool import = false;
  bool quiet = false;
  indexer::IndexOptions options;
  std::string title;  // of an imported dictionary's start page; empty: the target directory's name
  // Kept in the order given: the one directory, or with --import the source and then the target;
  // main accepts no other count.
  std::vector<std::string> paths;
};

// Returns EXIT_FAILED so that the argument loop can end main with a single return.
int usage_error(const char* message) {
  std::fprintf(stderr, "tavos-index: %s\n%s", message, USAGE);
  return EXIT_FAILED;
}

// Problems of the files in `dir`; with `imported`, of the pages they were imported from.
void print_problems(const std::string& dir, const std::vector<indexer::IndexProblem>& problems,
                    const indexer::ImportResult* imported = nullptr, bool of_import = false) {
  for (const indexer::IndexProblem& problem : problems) {
    std::string line;
    // For a run after an import, each problem is told at the line and column of the UTF-8 page it
    // came from.
    if (imported) {
      line = indexer::describe_in_source(*imported, problem, of_import);
    } else {
      line = indexer::format_problem(problem);
      // A problem without a file concerns the directory itself and is printed as it is, with no
      // directory in front.
      if (!problem.file.empty()) line = dir + "/" + line;
    }
    std::fprintf(stderr, "tavos-index: %s\n", line.c_str());
  }
}

// Index lines are windows-1251; a terminal shows UTF-8.
std::string shown_line(std::string_view line) {
  // An empty line is shown as (no line), for example where one index ends before the other.
  return line.empty() ? "(no line)" : "\"" + text::windows1251_to_utf8(line) + "\"";
}

int check(const std::string& dir, const indexer::BuiltIndex& built, bool quiet) {
  const std::string path = dir + "/" + std::string(article::INDEX_FILE_NAME);
  std::string found;
  // errno is read right after the failed read, before any other call can change it.
  if (!platform::read_file(path, found)) {
    std::fprintf(stderr, "tavos-index: %s: missing or unreadable: %s\n", path.c_str(), std::strerror(errno));
    return EXIT_REPORTED;
  }
  const indexer::IndexDifference difference = indexer::compare_index(built.text, found);
  if (difference.same) {
    // The headword list is compared only once the index is the same, so an out-of-date index is
    // the one thing told.
    const std::string list = indexer::check_headword_list(dir, indexer::make_headword_list(built.text));
    if (!list.empty()) {
      std::fprintf(stderr, "tavos-index: %s/%s\n", dir.c_str(), list.c_str());
      return EXIT_REPORTED;
    }
    if (!quiet) std::printf("%s is up to date (%zu lines), and so is its headword list\n", path.c_str(), built.lines);
    return EXIT_OK;
  }
  // Texts that differ while their differing lines compare equal are told as a difference in the
  // last line end.
  if (difference.expected == difference.found) {
    std::fprintf(stderr, "tavos-index: %s is out of date: its last line end differs\n", path.c_str());
  } else {
    std::fprintf(stderr, "tavos-index: %s is out of date: line %zu is %s, should be %s\n", path.c_str(),
                 difference.line, shown_line(difference.found).c_str(), shown_line(difference.expected).c_str());
  }
  return EXIT_REPORTED;
}

int build(const std::string& dir, const Arguments& arguments, const indexer::ImportResult* imported) {
  const indexer::BuiltIndex built = indexer::build_index(dir, arguments.options);
  print_problems(dir, built.problems, imported);
  const bool reported_before = imported && !imported->problems.empty();
  // A problem without a file means the directory could not be indexed: nothing is checked or
  // written, so an index already there is left as it was.
  if (!built.problems.empty() && built.problems.front().file.empty()) return EXIT_FAILED;  // no directory
  if (arguments.check) return check(dir, built, arguments.quiet);
  std::string error;
  const std::vector<indexer::HeadwordFile> list = indexer::make_headword_list(built.text);
  // The index goes first, and the headword list is not written when the index fails; a failed list
  // leaves the new index in place.
  if (!indexer::write_index(dir, built.text, error) || !indexer::write_headword_list(dir, list, error)) {
    std::fprintf(stderr, "tavos-index: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  if (!arguments.quiet) {
    std::printf("%s/%s: %zu lines, %zu references, %zu articles in %zu files, %zu bytes\n", dir.c_str(),
                std::string(article::INDEX_FILE_NAME).c_str(), built.lines, built.references, built.articles,
                built.article_files, built.text.size());
    std::printf("%s/%s: %zu parts of the headword list\n", dir.c_str(), std::string(indexer::HEADWORD_DIR).c_str(),
                list.size() - 1);
  }
  // Problems of the import count as reported even when indexing found none.
  return reported_before || !built.problems.empty() ? EXIT_REPORTED : EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help and version end the run at once, whatever words came before them or would come after.
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n%s", USAGE, HELP);
      return EXIT_OK;
    } else if (arg == "--version") {
      std::printf("tavos-index %s\n", TAVOS_VERSION);
      return EXIT_OK;
    } else if (arg == "--check") {
      arguments.check = true;
    } else if (arg == "--import") {
      arguments.import = true;
    } else if (arg == "--latin-translations") {
      arguments.options.latin_translations = true;
    } else if (arg == "--title") {
      // The next word is the title whatever it looks like, even one that begins with a dash.
      if (++i == argc) return usage_error("--title needs a text");
      arguments.title = argv[i];
    } else if (arg.starts_with("--title=")) {
      // 8 is the length of "--title="; an empty text after it leaves the title empty.
      arguments.title = std::string(arg.substr(8));
    } else if (arg == "--quiet" || arg == "-q") {
      arguments.quiet = true;
    } else if (arg == "--") {
      // Every word after "--" is a path, even one that begins with a dash.
      for (++i; i < argc; ++i) arguments.paths.emplace_back(argv[i]);
    } else if (arg.starts_with("-") && arg.size() > 1) {
      return usage_error(("unknown option " + std::string(arg)).c_str());
    } else {
      arguments.paths.emplace_back(arg);
    }
  }
  if (arguments.check && arguments.import) return usage_error("--check and --import exclude each other");
  const std::size_t wanted = arguments.import ? 2 : 1;
  if (arguments.paths.size() != wanted) {
    return usage_error(arguments.import ? "--import needs a source and a target directory" : "needs one directory");
  }
  // Trailing slashes are dropped so that dir + "/" + name has one slash: "dict//" becomes "dict",
  // while "/" stays as it is.
  for (std::string& path : arguments.paths) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  // The only path, or the target after --import.
  const std::string& dir = arguments.paths.back();

  if (!arguments.import) return build(dir, arguments, nullptr);
  const std::string& source = arguments.paths.front();
  indexer::ImportResult imported = indexer::import_directory(source, dir);
  print_problems(source, imported.problems, &imported, true);
  // A problem without a file means the source or target directory itself failed: no kit and no
  // index are made.
  if (!imported.problems.empty() && imported.problems.front().file.empty()) return EXIT_FAILED;
  if (!arguments.quiet) {
    std::printf("%s: %zu pages converted to windows-1251, %zu other files copied\n", dir.c_str(), imported.pages,
                imported.copied);
  }
  const std::vector<std::string> kit = indexer::write_start_page_kit(source, dir, arguments.title, imported.problems);
  if (!arguments.quiet && !kit.empty()) {
    std::string names;
    for (const std::string& name : kit) names += (names.empty() ? "" : ", ") + name;
    std::printf("%s: start page kit written (%s)\n", dir.c_str(), names.c_str());
  }
  // The import result lets build tell index problems at their place in the source pages and count
  // the import's problems as reported.
  return build(dir, arguments, &imported);
}
