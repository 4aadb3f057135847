// tray_module.cpp - the tray module: the green star in the notification area, its three-line menu,
// and the Qt event loop that the program's main thread runs in place of a plain wait for the stop.
// Only the main thread ever enters this file; the server threads never touch Qt.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/tray_module.h"
#include "resources/tavos_icon.xpm"

namespace {

constexpr const char* TIP = "Tavokelmaro";
// A panel that starts together with the program (at login) gets this long to put up its tray.
constexpr int TRAY_WAIT_MS = 5000;
constexpr int TRAY_POLL_MS = 100;

void copy_why(const std::string& text, char* why, size_t why_size) {
  if (why == nullptr || why_size == 0) return;
  std::size_t n = std::min(text.size(), why_size - 1);
  std::memcpy(why, text.data(), n);
  why[n] = '\0';
}

// Qt ends the process when it cannot load the platform it is told to use: look for the plugin first.
bool platform_plugin_present(const QString& name) {
  QStringList dirs;
  if (const char* own = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH")) dirs << QString::fromLocal8Bit(own);
  for (const QString& dir : QCoreApplication::libraryPaths()) dirs << dir + QStringLiteral("/platforms");
  for (const QString& dir : dirs) {
    if (!QDir(dir).entryList({QStringLiteral("libq") + name + QStringLiteral("*.so")}, QDir::Files).isEmpty()) {
      return true;
    }
  }
  return false;
}

// Qt ends the process with status 1 when its connection to the display breaks, right after it has
// said so in a warning. That warning is the last moment the program has: it serves on without the
// icon instead, and this thread never comes back into Qt.
const tavos_tray_host* message_host = nullptr;
QtMessageHandler qt_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message_host != nullptr && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) &&
      message.contains(QLatin1String("connection broke"))) {
    message_host->display_lost(message_host->context);
  }
  if (qt_handler != nullptr) qt_handler(type, context, message);
}

QIcon star_icon() {
  QIcon icon;
  icon.addPixmap(QPixmap(tavos_icon_xpm));
  return icon;
}

// The icon, its menu and the stop, all on the main thread.
class Tray {
 public:
  explicit Tray(const tavos_tray_host* host) : host_(host) {}

  bool open(std::string& why) {
    // The platform is chosen here, never by Qt's own guess: X11 (also under XWayland) where its
    // server answered, else Wayland; each only where its plugin is installed.
    QString platform;
    if (host_->x11 && platform_plugin_present(QStringLiteral("xcb"))) {
      platform = QStringLiteral("xcb");
    } else if (host_->wayland && platform_plugin_present(QStringLiteral("wayland"))) {
      platform = QStringLiteral("wayland");
    } else {
      why = host_->x11 ? "Qt's X11 platform plugin (libqxcb.so) is not installed"
                       : "Qt's Wayland platform plugin is not installed (qt6-wayland)";
      return false;
    }
    platform_name_ = platform.toLocal8Bit();
    argv_[0] = program_name_;
    argv_[1] = platform_flag_;
    argv_[2] = platform_name_.data();
    argv_[3] = nullptr;
    argc_ = 3;
    qt_handler = qInstallMessageHandler(on_qt_message);
    QGuiApplication::setDesktopFileName(QStringLiteral("tavos"));
    app_ = std::make_unique<QApplication>(argc_, argv_);
    app_->setApplicationName(QStringLiteral("tavos"));
    app_->setApplicationDisplayName(QString::fromUtf8(TIP));
    app_->setQuitOnLastWindowClosed(false);
    return true;
  }

  int run(std::string& why) {
    QSocketNotifier stop_notifier(host_->stop_fd, QSocketNotifier::Read);
    QObject::connect(&stop_notifier, &QSocketNotifier::activated, [this] { on_stop_readable(); });

    // Panels that start late get a few seconds; polling keeps the loop free to take a stop meanwhile.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    auto look_for_tray = [&] {
      if (QSystemTrayIcon::isSystemTrayAvailable()) {
        poll.stop();
        show_icon();
      } else if (waited.elapsed() >= TRAY_WAIT_MS) {
        poll.stop();
        QCoreApplication::exit(0);
      }
    };
    QObject::connect(&poll, &QTimer::timeout, look_for_tray);
    poll.start(TRAY_POLL_MS);
    QTimer::singleShot(0, &poll, look_for_tray);

    message_host = host_;  // from here on the server threads run: a lost display leaves them serving
    QCoreApplication::exec();
    message_host = nullptr;
    if (stop_status_ >= 0) return stop_status_;
    why = "no system tray on this desktop";
    return TAVOS_TRAY_NO_TRAY;
  }

  ~Tray() {
    qInstallMessageHandler(qt_handler);
    message_host = nullptr;
    // Everything Qt made goes before the application object.
    icon_.reset();
    single_click_.reset();
    popup_menu_.reset();
    context_menu_.reset();
    open_action_.reset();
    separator_.reset();
    stop_action_.reset();
    app_.reset();
  }

 private:
  void show_icon() {
    open_action_ = std::make_unique<QAction>(QStringLiteral("&Montru"));
    QFont bold = open_action_->font();
    bold.setBold(true);
    open_action_->setFont(bold);
    separator_ = std::make_unique<QAction>();
    separator_->setSeparator(true);
    separator_->setEnabled(false);
    stop_action_ = std::make_unique<QAction>(QStringLiteral("&Haltu"));
    QObject::connect(open_action_.get(), &QAction::triggered, [this] { host_->open_start_page(host_->context); });
    QObject::connect(stop_action_.get(), &QAction::triggered, [this] { host_->request_stop(host_->context, 0); });

    // The same three lines in two menus: the one the tray shows on the right button (or exports to
    // a StatusNotifierItem host, which draws it), and the one this program pops up itself.
    context_menu_ = make_menu();
    popup_menu_ = make_menu();

    icon_ = std::make_unique<QSystemTrayIcon>(star_icon());
    icon_->setToolTip(QString::fromUtf8(TIP));
    icon_->setContextMenu(context_menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { on_activated(reason); });

    single_click_ = std::make_unique<QTimer>();
    single_click_->setSingleShot(true);
    QObject::connect(single_click_.get(), &QTimer::timeout, [this] { popup_menu_->popup(click_position_); });
    icon_->show();
  }

  std::unique_ptr<QMenu> make_menu() {
    auto menu = std::make_unique<QMenu>();
    menu->addAction(open_action_.get());
    menu->addAction(separator_.get());
    menu->addAction(stop_action_.get());
    menu->setDefaultAction(open_action_.get());  // drawn bold
    return menu;
  }

  // Qt draws and embeds the icon itself only on an XEmbed tray; a StatusNotifierItem host draws it
  // from what Qt tells it over D-Bus, and has no window of Qt's for it.
  static bool embedded() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) return true;
    }
    return false;
  }

  void on_activated(QSystemTrayIcon::ActivationReason reason) {
    const int interval = QApplication::doubleClickInterval();
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        if (!embedded()) {
          // A StatusNotifierItem host sends one "activate" per click and never a double click.
          popup_menu_->popup(QCursor::pos());
          return;
        }
        // The press that completes a double click is no new single click.
        if (since_double_click_.isValid() && since_double_click_.elapsed() < interval) return;
        // A single click shows the menu only once no second click has come within the interval.
        click_position_ = QCursor::pos();
        single_click_->start(interval);
        return;
      case QSystemTrayIcon::DoubleClick:
        single_click_->stop();
        since_double_click_.start();
        host_->open_start_page(host_->context);
        return;
      case QSystemTrayIcon::Context:
        single_click_->stop();  // the right button's menu is shown by Qt or by the host
        return;
      default: return;
    }
  }

  void on_stop_readable() {
    const int status = host_->take_stop(host_->context);
    if (status < 0) return;
    stop_status_ = status;
    if (single_click_) single_click_->stop();
    if (popup_menu_) popup_menu_->hide();
    if (context_menu_) context_menu_->hide();
    if (icon_) {
      icon_->hide();
      QCoreApplication::processEvents();  // let the tray see the icon go before the process does
    }
    QCoreApplication::exit(0);
  }

  const tavos_tray_host* host_;
  char program_name_[6] = "tavos";
  char platform_flag_[10] = "-platform";
  QByteArray platform_name_;
  int argc_ = 0;
  char* argv_[4] = {};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QAction> open_action_, separator_, stop_action_;
  std::unique_ptr<QMenu> context_menu_, popup_menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QTimer> single_click_;
  QPoint click_position_;
  QElapsedTimer since_double_click_;
  int stop_status_ = -1;
};

tavos_tray* tray_open(const tavos_tray_host* host, char* why, size_t why_size) {
  auto tray = std::make_unique<Tray>(host);
  std::string reason;
  if (!tray->open(reason)) {
    copy_why(reason, why, why_size);
    return nullptr;
  }
  return reinterpret_cast<tavos_tray*>(tray.release());
}

int tray_run(tavos_tray* tray, char* why, size_t why_size) {
  std::string reason;
  const int status = reinterpret_cast<Tray*>(tray)->run(reason);
  if (status == TAVOS_TRAY_NO_TRAY) copy_why(reason, why, why_size);
  return status;
}

void tray_close(tavos_tray* tray) { delete reinterpret_cast<Tray*>(tray); }

constexpr tavos_tray_module MODULE = {TAVOS_TRAY_INTERFACE, tray_open, tray_run, tray_close};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tavos_tray_module* tavos_tray_entry(void) { return &MODULE; }
