// replace_data_dir_test.cpp - a server whose data directory is replaced while requests read it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/server.h"
#include "platform/file.h"
#include "support/files.h"

namespace {

using testsupport::TempDir;

// Every read gets a whole file of the old directory or of the new one, never a mapping of a
// directory that is no longer served once the replacement is done; the configuration follows.
TEST(ReplaceDataDir, ReadsSeeTheOldOrTheNewDirectoryAndThenTheNewOne) {
  TempDir dirs[2];
  dirs[0].write("x.html", "AAAA");
  dirs[0].write("config", "a=one\n");
  dirs[1].write("x.html", "BB");
  dirs[1].write("config", "a=two\n");
  TempDir temp;
  http::Server server({dirs[0].path(), temp.path()}, 9999);
  ASSERT_TRUE(server.is_open());
  platform::FileCache& files = server.connection_context().files;

  constexpr int READERS = 3;
  constexpr int REPLACEMENTS = 200;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < READERS; ++i) {
    readers.emplace_back([&] {
      for (int n = 0; n < 100000 && !done; ++n) {
        std::shared_ptr<const platform::MappedFile> file;
        if (files.get("x.html", 1 << 20, file) != platform::MappedFile::Status::ok) {
          ++wrong;
          continue;
        }
        if (file->bytes() != "AAAA" && file->bytes() != "BB") ++wrong;
      }
    });
  }
  for (int i = 1; i <= REPLACEMENTS; ++i) {
    server.replace_data_dir(platform::open_directory(dirs[i % 2].path().c_str()));
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);

  // REPLACEMENTS is even: the first directory is served again, and its configuration is in force.
  std::shared_ptr<const platform::MappedFile> file;
  ASSERT_EQ(files.get("x.html", 1 << 20, file), platform::MappedFile::Status::ok);
  EXPECT_EQ(file->bytes(), "AAAA");
  EXPECT_EQ(server.connection_context().config.current()->alias_table[0].target, "one/");
  server.replace_data_dir(platform::open_directory(dirs[1].path().c_str()));
  ASSERT_EQ(files.get("x.html", 1 << 20, file), platform::MappedFile::Status::ok);
  EXPECT_EQ(file->bytes(), "BB");
  EXPECT_EQ(server.connection_context().config.current()->alias_table[0].target, "two/");
}

}  // namespace
