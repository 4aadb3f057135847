// Tests of the mapped-file cache: what it lets go and when, files cut short under a read, the
// descriptors it holds, and whether a file lies inside the directory, with and without openat2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_cache.h"
#include "platform/path_beneath.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using platform::FileCache;
using platform::MappedFile;
using testsupport::TempDir;

constexpr std::size_t MAX_SIZE = 1 << 30;

std::shared_ptr<const MappedFile> get(FileCache& files, const std::string& path) {
  std::shared_ptr<const MappedFile> file;
  return files.get(path.c_str(), MAX_SIZE, file) == MappedFile::Status::ok ? file : nullptr;
}

// The descriptors open in this process, counted without /proc.
int open_descriptors() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) count += ::fcntl(fd, F_GETFD) != -1;
  return count;
}

TEST(FileCache, LetsGoOfFilesGoneOrReplacedAtTheirNextGetOrWhenAskedToDropStale) {
  TempDir dir;
  for (const char* name : {"gone.html", "replaced.html", "kept.html", "asked.html"}) dir.write(name, name);
  FileCache files(dir.fd(), 16);
  std::weak_ptr<const MappedFile> gone = get(files, "gone.html");
  std::weak_ptr<const MappedFile> replaced = get(files, "replaced.html");
  std::weak_ptr<const MappedFile> kept = get(files, "kept.html");
  std::weak_ptr<const MappedFile> asked = get(files, "asked.html");
  ASSERT_FALSE(gone.expired() || replaced.expired() || kept.expired() || asked.expired());

  fs::remove(dir.path() + "/gone.html");
  fs::remove(dir.path() + "/asked.html");
  dir.write("new.html", "new");
  fs::rename(dir.path() + "/new.html", dir.path() + "/replaced.html");
  // A get that finds no file lets go of what the path named.
  EXPECT_EQ(get(files, "asked.html"), nullptr);
  EXPECT_TRUE(asked.expired());
  EXPECT_FALSE(gone.expired());

  files.drop_stale();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(replaced.expired());
  EXPECT_FALSE(kept.expired());
  EXPECT_EQ(get(files, "kept.html"), kept.lock());
  EXPECT_EQ(get(files, "replaced.html")->bytes(), "new");
}

TEST(FileCache, AMappingReadPastTheEndOfAFileCutShortSaysSoAndIsNotHandedOutAgain) {
  TempDir dir;
  const std::string content(4 * 4096, 'x');
  dir.write("f.html", content);
  FileCache files(dir.fd(), 16);
  std::shared_ptr<const MappedFile> file = get(files, "f.html");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bytes()[3 * 4096], 'x');
  EXPECT_FALSE(file->was_cut_short());

  ASSERT_EQ(::truncate((dir.path() + "/f.html").c_str(), 4096), 0);
  EXPECT_EQ(file->bytes()[3 * 4096], '\0');
  EXPECT_TRUE(file->was_cut_short());
  EXPECT_EQ(file->bytes().size(), content.size());  // the mapping stays as it was, NUL bytes and all

  dir.write("f.html", content);
  std::shared_ptr<const MappedFile> again = get(files, "f.html");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, file);
  EXPECT_EQ(again->bytes(), content);
  EXPECT_FALSE(again->was_cut_short());
}

// Far more mappings at once than any fixed table held: the last one made, cut short, still reads as
// NUL bytes instead of ending the process.
TEST(FileCache, EveryMappingHeldAtOnceIsGuarded) {
  constexpr int FILES = 3000;
  TempDir dir;
  for (int i = 0; i < FILES; ++i) dir.write("f" + std::to_string(i), std::string(2 * 4096, 'x'));
  EXPECT_EXIT(
      {
        FileCache files(dir.fd(), FILES);
        std::vector<std::shared_ptr<const MappedFile>> held;
        for (int i = 0; i < FILES; ++i) held.push_back(get(files, "f" + std::to_string(i)));
        for (int i : {0, FILES / 2, FILES - 1}) {
          if (!held[i] || ::truncate((dir.path() + "/f" + std::to_string(i)).c_str(), 0) != 0) std::_Exit(2);
          if (held[i]->bytes()[4096] != '\0' || !held[i]->was_cut_short()) std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FileCache, HoldsNoDescriptorForItsMappingsAndOpensAFileAgainOnlyWhileItIsTheSame) {
  constexpr int FILES = 100;
  TempDir dir;
  for (int i = 0; i < FILES; ++i) dir.write("f" + std::to_string(i), std::string(100, 'x'));
  FileCache files(dir.fd(), FILES);
  const int before = open_descriptors();
  std::vector<std::shared_ptr<const MappedFile>> held;
  for (int i = 0; i < FILES; ++i) held.push_back(get(files, "f" + std::to_string(i)));
  EXPECT_EQ(open_descriptors(), before);

  platform::UniqueFd same = held[0]->open_again();
  ASSERT_TRUE(same.valid());
  char first = 0;
  EXPECT_EQ(::pread(same.get(), &first, 1, 0), 1);
  EXPECT_EQ(first, 'x');
  dir.write("new", "y");
  fs::rename(dir.path() + "/new", dir.path() + "/f0");
  EXPECT_FALSE(held[0]->open_again().valid());
  fs::remove(dir.path() + "/f1");
  EXPECT_FALSE(held[1]->open_again().valid());
}

// A data directory beside a directory of secrets, with links that stay inside and links that lead
// out, by relative and absolute targets.
class PathBelow : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("secret.html", "s");
    root_.write("secrets/secret.html", "s");
    root_.write("data/a.html", "a");
    root_.write("data/sub/b.html", "b");
    fs::create_directory_symlink("../secrets", data_ + "/outdir");
    fs::create_directory_symlink(root_.path() + "/secrets", data_ + "/outdir_abs");
    fs::create_symlink("../secret.html", data_ + "/outfile.html");
    fs::create_symlink(root_.path() + "/secret.html", data_ + "/outfile_abs.html");
    fs::create_symlink("sub/../outfile.html", data_ + "/outchain.html");
    fs::create_symlink("a.html", data_ + "/inlink.html");
    fs::create_symlink(data_ + "/a.html", data_ + "/inlink_abs.html");
    fs::create_directory_symlink("sub", data_ + "/insub");
    fs::create_symlink("insub/../a.html", data_ + "/inchain.html");
    fs::create_symlink("loop.html", data_ + "/loop.html");
  }

  enum class Want { inside, outside, missing };
  struct Case {
    std::string path;
    Want want;
  };
  std::vector<Case> cases() const {
    return {
        {"a.html", Want::inside},
        {"sub/b.html", Want::inside},
        {"inlink.html", Want::inside},
        {"inlink_abs.html", Want::inside},
        {"insub/b.html", Want::inside},
        {"inchain.html", Want::inside},
        {data_ + "/sub/b.html", Want::inside},
        {"outdir/secret.html", Want::outside},
        {"outdir_abs/secret.html", Want::outside},
        {"outfile.html", Want::outside},
        {"outfile_abs.html", Want::outside},
        {"outchain.html", Want::outside},
        {root_.path() + "/secret.html", Want::outside},
        {"missing.html", Want::missing},
        {"outdir/missing.html", Want::missing},
        {"loop.html", Want::missing},
    };
  }

  // The cases that open_below gets wrong, one per line.
  std::string wrong_cases(int dir_fd) const {
    std::string wrong;
    for (const Case& c : cases()) {
      platform::OpenedFile opened = platform::open_below(dir_fd, c.path.c_str(), O_RDONLY | O_CLOEXEC);
      const Want got = !opened.fd.valid() ? Want::missing : opened.inside ? Want::inside : Want::outside;
      if (got != c.want) wrong += c.path + "\n";
    }
    return wrong;
  }

  // In a process of its own (it cannot be undone): 0 when open_below, with openat2 refused, gets every
  // case right.
  int wrong_cases_without_openat2(int dir_fd) const {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      return 2;
    }
    if (::syscall(SYS_openat2, dir_fd, "a.html", nullptr, 0) != -1 || errno != ENOSYS) return 3;
    const std::string wrong = wrong_cases(dir_fd);
    std::fputs(wrong.c_str(), stderr);
    return wrong.empty() ? 0 : 1;
  }

  TempDir root_;
  std::string data_ = root_.path() + "/data";
};

TEST_F(PathBelow, OpeningTellsWhatLiesInsideTheDirectory) {
  testsupport::DirFd data(data_);
  EXPECT_EQ(wrong_cases(data.get()), "");
}

TEST_F(PathBelow, TheWalkUpTheDirectoriesTellsTheSame) {
  testsupport::DirFd data(data_);
  for (const Case& c : cases()) {
    if (c.want == Want::missing) continue;
    SCOPED_TRACE(c.path);
    platform::UniqueFd fd(::openat(data.get(), c.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    EXPECT_EQ(platform::lies_below(data.get(), c.path.c_str(), st.st_dev, st.st_ino), c.want == Want::inside);
    // Another file at the end of the same way is not the file that was opened.
    EXPECT_FALSE(platform::lies_below(data.get(), c.path.c_str(), st.st_dev, st.st_ino + 1));
  }
}

// Where a filter refuses openat2, as some container runtimes do, the answers stay the same.
TEST_F(PathBelow, WithoutOpenat2OpeningTellsTheSame) {
  testsupport::DirFd data(data_);
  EXPECT_EXIT(std::_Exit(wrong_cases_without_openat2(data.get())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
