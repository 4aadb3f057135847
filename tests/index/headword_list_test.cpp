// The headword list: the parts it cuts an index into, writing them beside the index, and telling
// whether what a data directory holds is up to date; and tavos-index keeping it so.
#include "index/headword_list.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tavos_index_run.h"

namespace {

using indexer::HeadwordFile;
using testsupport::TempDir;

std::vector<std::string> names_of(const std::vector<HeadwordFile>& files) {
  std::vector<std::string> names;
  for (const HeadwordFile& file : files) names.push_back(file.name);
  return names;
}

TEST(MakeHeadwordList, WritesEachHeadwordWithItsKindsAndSaysWhereEachPartBegins) {
  const std::string index =
      "abato 1a838 3a838 1a900\n"
      "kato 3k1 1k2 4k3 5k4 2k5\n"
      "\n"                  // an empty line names no headword
      "kuri x9 1k7\r\n"     // a kind the page does not know, and a CR LF end
      "\xEA\xEE\xF2 2k5\n"  // Cyrillic, in windows-1251 as in the index
      "zumi";               // no references and no line end
  const std::vector<HeadwordFile> one = indexer::make_headword_list(index);
  ASSERT_EQ(names_of(one), (std::vector<std::string>{"0.txt", "listo.txt"}));
  const std::string part = "abato 13\nkato 12345\nkuri 01\n\xEA\xEE\xF2 2\nzumi \n";
  EXPECT_EQ(one[0].bytes, part);
  EXPECT_EQ(one[1].bytes, "0.txt abato " + std::to_string(part.size()) + " 5\n");

  // A part is closed at the line that takes it to the size given.
  const std::vector<HeadwordFile> cut = indexer::make_headword_list(index, 18);
  ASSERT_EQ(names_of(cut), (std::vector<std::string>{"0.txt", "1.txt", "listo.txt"}));
  EXPECT_EQ(cut[0].bytes, "abato 13\nkato 12345\n");
  EXPECT_EQ(cut[1].bytes, "kuri 01\n\xEA\xEE\xF2 2\nzumi \n");
  EXPECT_EQ(cut[2].bytes, "0.txt abato 20 2\n1.txt kuri 20 3\n");
}

TEST(MakeHeadwordList, OfAnEmptyIndexIsAnEmptyListOfParts) {
  const std::vector<HeadwordFile> files = indexer::make_headword_list("");
  ASSERT_EQ(names_of(files), (std::vector<std::string>{"listo.txt"}));
  EXPECT_EQ(files[0].bytes, "");
}

TEST(WriteHeadwordList, WritesThePartsChecksThemAndRemovesThoseOfALongerList) {
  TempDir dir;
  std::string index;
  for (char c = 'a'; c <= 'z'; ++c) index += std::string(4, c) + " 1" + c + "0\n";
  const std::vector<HeadwordFile> longer = indexer::make_headword_list(index, 40);
  ASSERT_GT(longer.size(), 4u);
  std::string error;
  EXPECT_EQ(indexer::check_headword_list(dir.path(), longer), "kapvortoj/0.txt is missing");
  ASSERT_TRUE(indexer::write_headword_list(dir.path(), longer, error)) << error;
  EXPECT_EQ(indexer::check_headword_list(dir.path(), longer), "");
  for (const HeadwordFile& file : longer) EXPECT_EQ(dir.read("kapvortoj/" + file.name), file.bytes);

  // A list of fewer parts replaces it whole: no part of the old one is left, other files stay.
  dir.write("kapvortoj/README", "not a part");
  const std::vector<HeadwordFile> shorter = indexer::make_headword_list(index.substr(0, 40), 40);
  EXPECT_EQ(indexer::check_headword_list(dir.path(), shorter), "kapvortoj/0.txt is out of date");
  ASSERT_TRUE(indexer::write_headword_list(dir.path(), shorter, error)) << error;
  EXPECT_EQ(indexer::check_headword_list(dir.path(), shorter), "");
  std::vector<std::string> names = TempDir::list_dir(dir.path() + "/kapvortoj");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0.txt", "README", "listo.txt"})) << "an old part or a temporary file";

  // What --check finds wrong.
  dir.write("kapvortoj/3.txt", "");
  EXPECT_EQ(indexer::check_headword_list(dir.path(), shorter), "kapvortoj/3.txt is left from an earlier list");
  std::remove((dir.path() + "/kapvortoj/3.txt").c_str());
  dir.write("kapvortoj/listo.txt", shorter.back().bytes + "x");
  EXPECT_EQ(indexer::check_headword_list(dir.path(), shorter), "kapvortoj/listo.txt is out of date");
}

TEST(WriteHeadwordList, SaysWhyItCannotWrite) {
  TempDir dir;
  dir.write("kapvortoj", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(indexer::write_headword_list(dir.path(), indexer::make_headword_list("kato 1k0\n"), error));
  EXPECT_NE(error.find("kapvortoj"), std::string::npos) << error;
}

using testsupport::ProgramRun;
using testsupport::run_tavos_index;

TEST(TavosIndex, KeepsTheHeadwordListBesideTheIndexAndChecksIt) {
  TempDir dir;
  dir.write("a.html", "<dl id=\"a\"><dt>kato</dt><dd>\xEA\xEE\xF2</dd></dl>\n");
  ProgramRun built = run_tavos_index("--quiet " + dir.path());
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_EQ(dir.read("kapvortoj/0.txt"), "kato 1\n\xEA\xEE\xF2 2\n");
  EXPECT_EQ(run_tavos_index("--check --quiet " + dir.path()).status, 0);

  // An index up to date beside a list that is not: --check says so, and a build mends it.
  dir.write("kapvortoj/0.txt", "kato 1\n");
  ProgramRun checked = run_tavos_index("--check " + dir.path());
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.output.find(dir.path() + "/kapvortoj/0.txt is out of date"), std::string::npos) << checked.output;
  ASSERT_EQ(run_tavos_index("--quiet " + dir.path()).status, 0);
  EXPECT_EQ(run_tavos_index("--check --quiet " + dir.path()).status, 0);

  // An import writes it too.
  TempDir source, target;
  source.write("b.html", "<dl id=\"b\"><dt>hundo</dt></dl>\n");
  ASSERT_EQ(run_tavos_index("--import --quiet " + source.path() + " " + target.path()).status, 0);
  EXPECT_EQ(target.read("kapvortoj/listo.txt"), "0.txt hundo 8 1\n");
}

}  // namespace
