// driver.h - drives an installed browser for the tests: headless Chromium over the DevTools protocol
// on a pipe, headless Firefox over Marionette on a loopback port. Nothing is downloaded; a browser
// that is not installed is reported, and the tests skip.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace browsertest {

// Just enough JSON for the two protocols.
struct Json {
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // The member `key` of an object; nullptr when there is none.
  const Json* get(std::string_view key) const;
};

std::optional<Json> parse_json(std::string_view text);
// `text` (UTF-8) as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

// One running browser with one page. Every call is bounded in time.
class Browser {
 public:
  virtual ~Browser() = default;

  // Loads `url` in the page and returns once it has loaded.
  virtual bool navigate(const std::string& url) = 0;
  // Runs `body`, the body of an async JavaScript function, in the page and gives what it returns as
  // a string (String() of it); nullopt when the script failed or the browser did not answer.
  virtual std::optional<std::string> run(const std::string& body) = 0;
  // Types `text` (UTF-8) key by key into the element that `selector` finds, as a user would.
  virtual bool type(const std::string& selector, const std::string& text) = 0;
  // Makes the page's prefers-color-scheme dark or light.
  virtual bool set_dark(bool dark) = 0;
  // Lays the page out on a screen of `width` x `height` CSS pixels; with `mobile`, as a phone does,
  // where the page's viewport declaration counts. False where the browser cannot (error() says why).
  virtual bool set_viewport(int width, int height, bool mobile) = 0;
  // Writes a PNG picture of what the page shows to `path`.
  virtual bool screenshot(const std::string& path) = 0;
  // Presses one key, as a user would, in the element that has the focus: a character, or one of
  // "Enter", "Escape", "ArrowDown", "ArrowUp".
  virtual bool press(const std::string& key) = 0;

  // What went wrong last, for the test's message.
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

struct BrowserKind {
  const char* name;        // for the test names
  const char* executable;  // the Debian package's program
};

inline constexpr BrowserKind CHROMIUM{"Chromium", "/usr/bin/chromium"};
inline constexpr BrowserKind FIREFOX{"Firefox", "/usr/bin/firefox-esr"};

bool installed(const BrowserKind& kind);
// For the names of failed tests.
inline void PrintTo(const BrowserKind& kind, std::ostream* out) { *out << kind.name; }

// Starts `kind` headless with a fresh profile in `profile_dir`. Only loopback addresses are reached:
// everything else goes to a proxy address where nothing listens. nullptr when it does not start
// (`why` says why).
std::unique_ptr<Browser> start_browser(const BrowserKind& kind, const std::string& profile_dir, std::string& why);

}  // namespace browsertest
