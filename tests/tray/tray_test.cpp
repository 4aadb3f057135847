// The tray icon on a real (virtual) desktop: the real program under Xvfb with an XEmbed tray
// (trayer) or a StatusNotifierItem host (xfce4-panel), clicked through xdotool, looked at through
// the screen's pixels and its open menus.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "desktop.h"
#include "support/files.h"
#include "support/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Server;
using testsupport::TempDir;
using traytest::Rect;
using traytest::TrayHost;
using traytest::VirtualDisplay;

// The whole set of tools a desktop test needs; a reason to skip when one is missing.
std::string missing_tool(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    if (!traytest::have_program(tool)) return tool + " is not installed";
  }
  if (std::getenv("TAVOS_TRAY_TEST_SESSION") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    return "no session bus of the test's own (dbus-run-session is not installed)";
  }
  return "";
}

std::string start_page(const Server& server) {
  return "http://localhost:" + std::to_string(server.port()) + "/Tavo.html";
}

std::vector<std::string> wait_for_opened(const Server& server, std::size_t count) {
  traytest::eventually([&] { return server.opened_urls().size() >= count; }, 5s);
  return server.opened_urls();
}

// The libraries the running program has mapped, joined.
std::string mapped_files(pid_t pid) { return testsupport::read_file("/proc/" + std::to_string(pid) + "/maps"); }

bool port_closed(int port) { return !testsupport::Client(port).connected(); }

class TrayIcon : public ::testing::TestWithParam<TrayHost::Kind> {
 protected:
  void SetUp() override {
    const std::string why = missing_tool({"Xvfb", "xdotool", "dbus-send", "import", TrayHost::program(GetParam())});
    if (!why.empty()) GTEST_SKIP() << why;
    data_.write("Tavo.html", "<p>Tavo</p>");
    data_.write("index.ind", "");  // a whole dictionary: nothing to say about its index
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->ok());
    host_ = std::make_unique<TrayHost>(GetParam(), *display_);
    ASSERT_TRUE(host_->ready()) << host_->log();
    server_ = std::make_unique<Server>(data_.path());
    Server::Options options;  // with -s: no start page at start-up
    options.env = display_->env();
    ASSERT_TRUE(server_->start(options)) << server_->log();
    std::optional<Rect> star;
    ASSERT_TRUE(traytest::eventually([&] { return (star = display_->find_star()).has_value(); }))
        << "no icon; the program said: " << server_->log();
    star_ = *star;
  }

  void TearDown() override {
    if (server_ && server_->running()) {
      EXPECT_EQ(server_->stop(), 0);
    }
  }

  bool xembed() const { return GetParam() == TrayHost::Kind::trayer; }

  // Opens the menu with `button` on the icon and returns where it shows.
  std::optional<Rect> open_menu(int button) {
    EXPECT_TRUE(display_->click(star_.center_x(), star_.center_y(), button));
    std::vector<Rect> menus;
    if (!traytest::eventually([&] { return !(menus = display_->open_menus()).empty(); }, 5s)) return std::nullopt;
    return menus.front();
  }

  // The menu's three lines: the first item in its upper quarter, the last in its lower.
  void choose(const Rect& menu, bool first) {
    ASSERT_TRUE(display_->click(menu.center_x(), menu.y + (first ? menu.height / 4 : menu.height * 3 / 4), 1));
  }

  std::string host_name() const { return TrayHost::program(GetParam()); }

  TempDir data_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<Server> server_;
  Rect star_;
};

TEST_P(TrayIcon, ALeftClickShowsTheMenu) {
  std::optional<Rect> menu = open_menu(1);
  ASSERT_TRUE(menu) << server_->log();
  // Beside the icon, not somewhere else on the screen.
  EXPECT_LT(std::abs(menu->x - star_.x), 200);
  EXPECT_LT(std::abs(menu->y - star_.y), 200);
  EXPECT_TRUE(display_->screenshot(std::string(TAVOS_ARTIFACT_DIR) + "/tray-menu-" + host_name() + ".png"));
  EXPECT_TRUE(display_->key("Escape"));
  EXPECT_TRUE(traytest::eventually([&] { return display_->open_menus().empty(); }, 5s));
  EXPECT_TRUE(server_->opened_urls().empty());
}

TEST_P(TrayIcon, TheRightButtonShowsTheMenuAndMontruOpensTheStartPage) {
  std::optional<Rect> menu = open_menu(3);
  ASSERT_TRUE(menu) << server_->log();
  choose(*menu, /*first=*/true);
  EXPECT_EQ(wait_for_opened(*server_, 1), std::vector<std::string>{start_page(*server_)});
  EXPECT_TRUE(traytest::eventually([&] { return display_->open_menus().empty(); }, 5s));
  EXPECT_TRUE(server_->running());
}

TEST_P(TrayIcon, ADoubleClickOpensTheStartPageAndNoMenu) {
  if (!xembed()) GTEST_SKIP() << "a StatusNotifierItem host sends no double click";
  ASSERT_TRUE(display_->click(star_.center_x(), star_.center_y(), 1, 2));
  EXPECT_EQ(wait_for_opened(*server_, 1), std::vector<std::string>{start_page(*server_)});
  // Well past the double-click interval, still no menu.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(display_->open_menus().empty());
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(server_->opened_urls().size(), 1u);
}

TEST_P(TrayIcon, HaltuRemovesTheIconAndEndsWithStatusZero) {
  std::optional<Rect> menu = open_menu(3);
  ASSERT_TRUE(menu) << server_->log();
  choose(*menu, /*first=*/false);
  EXPECT_EQ(server_->wait_exit(10s), 0) << server_->log();
  EXPECT_TRUE(port_closed(server_->port()));
  EXPECT_TRUE(traytest::eventually([&] { return !display_->find_star(); }, 5s));
  EXPECT_TRUE(server_->opened_urls().empty());
}

TEST_P(TrayIcon, ASignalRemovesTheIconAndEndsWithStatusZero) {
  EXPECT_NE(mapped_files(server_->pid()).find("libQt6Widgets"), std::string::npos);
  ::kill(server_->pid(), SIGTERM);
  EXPECT_EQ(server_->wait_exit(10s), 0) << server_->log();
  EXPECT_TRUE(traytest::eventually([&] { return !display_->find_star(); }, 5s));
  EXPECT_EQ(server_->log(), "");
}

TEST_P(TrayIcon, WhenTheDisplayGoesAwayTheProgramServesOnWithoutTheIcon) {
  display_->end();
  const std::string said = "tavos: no tray icon: the display went away\n";
  EXPECT_TRUE(traytest::eventually([&] { return server_->log() == said; }, 10s)) << server_->log();
  EXPECT_EQ(testsupport::http_get(server_->port(), "/Tavo.html").body, "<p>Tavo</p>");
  EXPECT_EQ(server_->stop(), 0);
  EXPECT_EQ(server_->log(), said);
}

TEST_P(TrayIcon, ASecondStartHandsOverToTheCopyWithTheIcon) {
  Server second(data_.path(), *server_);
  Server::Options options;
  options.no_launch = false;
  options.env = display_->env();
  ASSERT_TRUE(second.start(options, /*wait_ready=*/false));
  EXPECT_EQ(second.wait_exit(10s), 0) << second.log();
  EXPECT_EQ(wait_for_opened(*server_, 1), std::vector<std::string>{start_page(*server_)});
  EXPECT_TRUE(display_->find_star().has_value());
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayIcon, ::testing::Values(TrayHost::Kind::trayer, TrayHost::Kind::xfce4_panel),
                         [](const auto& info) {
                           return std::string(info.param == TrayHost::Kind::trayer ? "Trayer" : "Xfce4Panel");
                         });

// A desktop without a tray, and a program without its module: no icon, the server serves on.
class TrayAbsent : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = missing_tool({"Xvfb"});
    if (!why.empty()) GTEST_SKIP() << why;
    data_.write("Tavo.html", "<p>Tavo</p>");
    data_.write("index.ind", "");  // a whole dictionary: nothing to say about its index
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->ok());
  }
  TempDir data_;
  std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(TrayAbsent, WithoutATrayTheProgramServesOnAndSaysSoOnce) {
  Server server(data_.path());
  Server::Options options;
  options.env = display_->env();
  ASSERT_TRUE(server.start(options));
  EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").body, "<p>Tavo</p>");
  const std::string said = "tavos: no tray icon: no system tray on this desktop\n";
  EXPECT_TRUE(traytest::eventually([&] { return server.log() == said; }, 15s)) << server.log();
  EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").body, "<p>Tavo</p>");
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.log(), said);
}

TEST_F(TrayAbsent, AStopWhileWaitingForATrayEndsWithItsStatus) {
  Server server(data_.path());
  Server::Options options;
  options.env = display_->env();
  ASSERT_TRUE(server.start(options));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.log(), "");
}

TEST_F(TrayAbsent, WithoutAModuleThatLoadsTheProgramServesOnAndSaysSoOnce) {
  struct Case {
    const char* name;
    const char* module;  // the file put beside the copy of the program; null for none
    std::string said;
  };
  // A module that cannot be loaded stands for one whose Qt is not installed: dlopen fails alike.
  const Case cases[] = {
      {"no module", nullptr, "libtavos-tray.so is neither next to the program nor in ../lib/tavos/"},
      {"a module that does not load", "not a shared object", "cannot load "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the program, without the module of the build beside it or a lib/tavos/ above it.
    TempDir install;
    fs::create_directories(install.path() + "/bin");
    const std::string binary = install.path() + "/bin/tavos";
    fs::copy_file(TAVOS_BINARY, binary);
    if (c.module != nullptr) install.write("bin/libtavos-tray.so", c.module);
    Server server(data_.path());
    Server::Options options;
    options.binary = binary;
    options.env = display_->env();
    ASSERT_TRUE(server.start(options));
    EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").body, "<p>Tavo</p>");
    EXPECT_EQ(mapped_files(server.pid()).find("libQt6"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.log();
    EXPECT_EQ(log.rfind("tavos: no tray icon: " + c.said, 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

}  // namespace
