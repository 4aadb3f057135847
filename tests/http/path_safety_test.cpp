// Black-box tests of the paths a client may ask for: nothing outside the data directory is served
// unless an alias of the configuration leads there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/http_bytes.h"
#include "support/server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Client;
using testsupport::NOT_FOUND;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;

const std::string CLOSED = "(closed without an answer)";

std::string ok(const std::string& body) { return testsupport::ok_head(body.size()) + body; }

// A data directory beside a directory of secrets, with links from the one into the other, and aliases
// that lead out of the data directory on purpose.
class PathSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = root_.path() + "/data";
    const std::string secrets = root_.path() + "/secrets";
    root_.write("secret.html", SECRET);
    root_.write("secrets/secret.html", SECRET);
    root_.write("secrets/index.html", SECRET);
    root_.write("public/p.html", "<p>public</p>");
    root_.write("data/index.html", "<p>start</p>");
    root_.write("data/a.html", "<p>a</p>");
    root_.write("data/sub/b.html", "<p>b</p>");
    root_.write("data/sub/index.html", "<p>sub</p>");
    root_.write("data/config", "out=../public\nabs=" + root_.path() + "/public\ndocs=sub\n");
    fs::create_directory_symlink("../secrets", data_ + "/outdir");
    fs::create_directory_symlink(secrets, data_ + "/outdir_abs");
    fs::create_symlink("../secret.html", data_ + "/outfile.html");
    fs::create_symlink(root_.path() + "/secret.html", data_ + "/outfile_abs.html");
    fs::create_symlink("sub/../outfile.html", data_ + "/outchain.html");  // a link to a link that leads out
    fs::create_symlink("a.html", data_ + "/inlink.html");
    fs::create_symlink(data_ + "/a.html", data_ + "/inlink_abs.html");
    fs::create_directory_symlink("sub", data_ + "/insub");
    fs::create_symlink("../../secret.html", data_ + "/sub/out.html");  // reached through the docs alias
    start_server();
  }

  virtual void start_server() { ASSERT_TRUE(server_.start()); }
  void expect_no_way_out();

  static constexpr const char* SECRET = "<p>secret-bytes-5f3a</p>";
  TempDir root_;
  std::string data_;
  Server server_{root_.path() + "/data"};
};

// The server in a mount namespace of its own whose /proc is an empty file system, as in a container
// or chroot without /proc. Skipped where no mount namespace can be made.
class PathSafetyWithoutProc : public PathSafety {
 protected:
  void start_server() override {
    const char* probe = "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=4k none /proc' 2>/dev/null";
    if (std::system(probe) != 0) GTEST_SKIP() << "no mount namespace with an empty /proc can be made here";
    Server::Options options;
    options.binary = "/usr/bin/unshare";
    options.args = {"-m",      "--propagation",
                    "private", "/bin/sh",
                    "-c",      "mount -t tmpfs -o size=4k none /proc && [ ! -e /proc/self ] && exec \"$@\"",
                    "sh",      TAVOS_BINARY};
    ASSERT_TRUE(server_.start(options)) << server_.log();
  }
};

TEST_F(PathSafety, HostilePathsNeverReachOutsideTheDataDirectory) { expect_no_way_out(); }

// Without /proc the same: every file inside is served, nothing outside.
TEST_F(PathSafetyWithoutProc, HostilePathsNeverReachOutsideTheDataDirectory) { expect_no_way_out(); }

void PathSafety::expect_no_way_out() {
  using namespace std::string_literals;
  struct Case {
    std::string path;  // as sent after "GET "
    std::string want;  // the whole response, or CLOSED
  };
  const Case cases[] = {
      // The paths a client may have.
      {"/a.html", ok("<p>a</p>")},
      {"/sub/", ok("<p>sub</p>")},
      {"/sub/b.html", ok("<p>b</p>")},
      {"/inlink.html", ok("<p>a</p>")},  // links that stay inside serve what they lead to
      {"/inlink_abs.html", ok("<p>a</p>")},
      {"/insub/b.html", ok("<p>b</p>")},
      {"/abs/p.html", ok("<p>public</p>")},  // an alias with an absolute target leads out on purpose
      {"/docs/b.html", ok("<p>b</p>")},      // one with a relative target stays inside the directory
      {"/out/p.html", NOT_FOUND},
      {"/docs/out.html", NOT_FOUND},
      {"/sub/out.html", NOT_FOUND},
      // ".." anywhere, and ":" anywhere: 404 whatever they would name.
      {"/../secret.html", NOT_FOUND},
      {"/..", NOT_FOUND},
      {"/a/../../secret.html", NOT_FOUND},
      {"/sub/..", NOT_FOUND},
      {"/sub/../a.html", NOT_FOUND},
      {"/..%2fsecret.html", NOT_FOUND},
      {"/out/../../secret.html", NOT_FOUND},
      {"/..\\secret.html", NOT_FOUND},
      {"\\..\\secret.html", NOT_FOUND},
      {"/sub\\..\\..\\secret.html", NOT_FOUND},
      {"/c:/secret.html", NOT_FOUND},
      {"/C:\\secret.html", NOT_FOUND},
      {"/x:y", NOT_FOUND},
      {"/a.html:", NOT_FOUND},
      // Escapes are never decoded: these name files that do not exist.
      {"/%2e%2e/secret.html", NOT_FOUND},
      {"/%2e%2e%2fsecret.html", NOT_FOUND},
      {"/.%2e/secret.html", NOT_FOUND},
      {"/%2E%2E%5Csecret.html", NOT_FOUND},
      // Leading slashes are dropped: an absolute path names a path inside the data directory.
      {"//etc/passwd", NOT_FOUND},
      {"/etc/passwd", NOT_FOUND},
      {"//" + root_.path() + "/secret.html", NOT_FOUND},
      // A path ends at its first NUL byte.
      {"/a.html\0/../../secret.html"s, ok("<p>a</p>")},
      {"/\0../secret.html"s, ok("<p>start</p>")},
      {"/outfile\0.html"s, NOT_FOUND},
      // A head that does not fit the request buffer ends the connection; a path that just fits is no file.
      {"/" + std::string(5000, 'a'), CLOSED},
      {"/" + std::string(4000, 'a'), NOT_FOUND},
      // Links in the data directory that lead out of it.
      {"/outdir/secret.html", NOT_FOUND},
      {"/outdir/", NOT_FOUND},
      {"/outdir_abs/secret.html", NOT_FOUND},
      {"/outfile.html", NOT_FOUND},
      {"/outfile_abs.html", NOT_FOUND},
      {"/outchain.html", NOT_FOUND},
      {"/insub/../outfile.html", NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    Client client(server_.port());
    ASSERT_TRUE(client.send("GET " + c.path + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    if (c.want == CLOSED) {
      EXPECT_TRUE(client.closed_without_reply());
      continue;
    }
    Response r = client.read_response();
    const std::string got = r.head + r.body;
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.find("secret-bytes"), std::string::npos);
  }
  EXPECT_TRUE(server_.running()) << server_.log();
}

// An alias with an empty prefix maps every path, to a relative target: the links that lead out of the
// data directory stay closed through it.
TEST(PathSafetyThroughAliases, AnEmptyPrefixAliasKeepsTheCheck) {
  TempDir root;
  root.write("secret.html", "<p>secret-bytes-5f3a</p>");
  root.write("data/a.html", "<p>a</p>");
  root.write("data/config", "=./\n");
  fs::create_symlink("../secret.html", root.path() + "/data/outfile.html");
  Server server(root.path() + "/data");
  ASSERT_TRUE(server.start());
  Client client(server.port());
  ASSERT_TRUE(client.send(testsupport::get_request("/a.html")));
  const Response a = client.read_response();
  EXPECT_EQ(a.head + a.body, ok("<p>a</p>"));
  ASSERT_TRUE(client.send(testsupport::get_request("/outfile.html")));
  const Response r = client.read_response();
  EXPECT_EQ(r.head + r.body, NOT_FOUND);
}

}  // namespace
