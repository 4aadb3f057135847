// driver.cpp - the two browser drivers and the little JSON they speak.
#include "driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback.h"

// Declared here so that Process::start can copy the test program's own environment and pass an
// edited copy of it to the browser.
extern char** environ;

namespace browsertest {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long one protocol command may take, a page load included.
constexpr auto COMMAND_TIMEOUT = 30s;
// How long a browser may take to start and to stop.
constexpr auto START_TIMEOUT = 60s;
// The grace that each destructor gives the browser after its quit command, before wait_or_kill
// ends its whole process group.
constexpr auto STOP_TIMEOUT = 10s;

// ---- JSON ----------------------------------------------------------------------------------------

class JsonParser {
 public:
  // Only a view is kept, so the text must outlive the parse. Parsing is recursive descent over
  // text_, with pos_ moving forward.
  explicit JsonParser(std::string_view text) : text_(text) {}

  // The whole text must be one value followed only by blanks. For "1 2", pos_ stops before "2", so
  // the result is nullopt. Any syntax error also gives nullopt, never a partly filled value.
  std::optional<Json> parse() {
    Json value;
    if (!value_into(value, 0)) return std::nullopt;
    skip_blanks();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_blanks() {
    while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) != nullptr) ++pos_;
  }
  // Consumes `word` only when it matches at pos_. substr stops at the end of the text, so a tail
  // shorter than `word` simply fails.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Fills `out` in place and picks the kind of value by its first byte. Nesting deeper than 64
  // containers fails the parse, so deep input cannot recurse without bound.
  bool value_into(Json& out, int depth) {
    if (depth > 64) return false;
    skip_blanks();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') {
      out.type = Json::Type::object;
      ++pos_;
      skip_blanks();
      // "{}" is handled before the loop because the loop demands a key.
      if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
      for (;;) {
        skip_blanks();
        std::string key;
        if (!string_into(key)) return false;
        skip_blanks();
        if (!literal(":")) return false;
        // Members are kept in order as pairs. A duplicate key is stored twice, and Json::get
        // returns the first.
        out.members.emplace_back(std::move(key), Json{});
        if (!value_into(out.members.back().second, depth + 1)) return false;
        skip_blanks();
        if (literal("}")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '[') {
      out.type = Json::Type::array;
      ++pos_;
      skip_blanks();
      if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
      for (;;) {
        // Each item is appended first and then parsed in place. A failure abandons the whole
        // parse, so a half-filled item is never returned.
        out.items.emplace_back();
        if (!value_into(out.items.back(), depth + 1)) return false;
        skip_blanks();
        if (literal("]")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '"') {
      out.type = Json::Type::string;
      return string_into(out.string);
    }
    // Each comma expression sets the type and the value, then yields true.
    if (literal("true")) return out.type = Json::Type::boolean, out.boolean = true, true;
    // Only the type is set; the boolean member keeps the value it was built with.
    if (literal("false")) return out.type = Json::Type::boolean, true;
    // Leaves `out` as it was constructed.
    if (literal("null")) return true;
    // A number is the run of sign, digit, dot and exponent bytes, handed to strtod. For "1.5e3,"
    // the run is "1.5e3", giving 1500, and pos_ stops at the comma.
    std::size_t end = pos_;
    while (end < text_.size() && std::strchr("+-0123456789.eE", text_[end]) != nullptr) ++end;
    if (end == pos_) return false;
    out.type = Json::Type::number;
    out.number = std::strtod(std::string(text_.substr(pos_, end - pos_)).c_str(), nullptr);
    pos_ = end;
    return true;
  }

  // Reads exactly four hex digits of either case. For "00e9" it gives 0xE9 (233). Digits are
  // consumed even when a later one is bad, but that failure fails the whole parse.
  bool hex4(unsigned& value) {
    if (pos_ + 4 > text_.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<unsigned>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Encodes a code point in one to four bytes by its range. For example, 0xE9 becomes C3 A9, and
  // 0x1F600 becomes F0 9F 98 80.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Appends the decoded bytes to `out` and clears nothing first. A string with no closing quote
  // fails.
  bool string_into(std::string& out) {
    if (!literal("\"")) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && literal("\\u")) {
            unsigned low;
            if (!hex4(low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        // Any other escaped byte is kept as it is.
        default: out += e;  // \" \\ \/
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- Processes and descriptors -------------------------------------------------------------------

// Waits until `fd` is readable or `deadline` passes.
bool wait_readable(int fd, Clock::time_point deadline) {
  // The remaining time is worked out again on each pass, so a retry after EINTR never stretches
  // the deadline. Less than a millisecond left counts as expired.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    // poll also reports a hung-up or failed descriptor as ready, so a closed peer returns true
    // here and the caller's read then finds the end.
    if (r > 0) return true;
    // On a timeout (r == 0) the loop goes round again and returns false once `left` reaches zero.
    if (r < 0 && errno != EINTR) return false;
  }
}

// Loops over partial writes. Sockets use MSG_NOSIGNAL, so a closed peer is an error rather than a
// signal. A pipe makes send fail with ENOTSOCK and falls back to write, which relies on the
// SIGPIPE that start_browser ignores.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
      const ssize_t w = ::write(fd, bytes.data(), bytes.size());
      if (w <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(w));
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends what `fd` has to `pending`; false at its end, on an error or past `deadline`.
bool read_some(int fd, std::string& pending, Clock::time_point deadline) {
  // Reads at most 64 KiB per call. Callers call again until `pending` holds a whole message.
  if (!wait_readable(fd, deadline)) return false;
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  pending.append(buf, static_cast<std::size_t>(n));
  return true;
}

// A browser in a process group of its own, so that its helper processes end with it.
class Process {
 public:
  // A Process owns its pid: it cannot be copied, and it kills its group when destroyed.
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { kill(); }

  // Bounds the fixed array in the child, which may not allocate between fork and exec.
  static constexpr std::size_t MAX_FDS = 4;

  // `fds` are (descriptor in this process, descriptor number in the child) pairs, at most MAX_FDS.
  bool start(const std::vector<std::string>& args, const std::string& home, const std::string& log,
             const std::vector<std::pair<int, int>>& fds) {
    // Everything the child needs is built before fork, so the child itself only makes system
    // calls.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view var(*e);
      bool drop = false;
      // The tester's display and profile locations are dropped. HOME and the two XDG variables are
      // then pointed into `home`.
      for (std::string_view name : {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
        drop |= var.starts_with(name);
      if (!drop) env.emplace_back(var);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("MOZ_CRASHREPORTER_DISABLE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings = args;
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Checked before forking, because `moved` in the child has only MAX_FDS slots.
    if (fds.size() > MAX_FDS) return false;
    // With O_CLOEXEC these two close at exec. Their dup2 copies on 0, 1 and 2 do not carry the
    // flag, so those copies survive.
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    // Both the child and the parent call setpgid, so the group exists whichever of them runs
    // first. kill(-pid_) then reaches every helper.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(null_fd, 0);
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
      // Moved out of the way first, so that placing one cannot overwrite another; only plain
      // system calls between fork and exec.
      int moved[MAX_FDS];
      // F_DUPFD gives the lowest free number from 100 up, without close-on-exec. Take source 4
      // going to 3 and source 3 going to 4: the first dup2 would overwrite 3 before it is read,
      // which this step prevents.
      for (std::size_t i = 0; i < fds.size(); ++i) moved[i] = ::fcntl(fds[i].first, F_DUPFD, 100);
      for (std::size_t i = 0; i < fds.size(); ++i) ::dup2(moved[i], fds[i].second);
      for (std::size_t i = 0; i < fds.size(); ++i) ::close(moved[i]);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(log_fd);
    ::close(null_fd);
    // The parent's half of the process-group setup described at the fork.
    if (pid_ > 0) ::setpgid(pid_, pid_);
    return pid_ > 0;
  }

  // Reaps the browser once it has ended and kills the leftovers of its group. A waitpid error also
  // counts as still running.
  bool running() {
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ::kill(-pid_, SIGKILL);  // helpers left behind
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Waits for the browser to end by itself, then ends what is left of its group.
  void wait_or_kill(std::chrono::milliseconds grace) {
    // Polls every 20 ms until `grace` passes, with 1000 rounds (20 s) as a second bound. Whatever
    // is left is then killed.
    const auto deadline = Clock::now() + grace;
    for (int round = 0; round < 1000 && running() && Clock::now() < deadline; ++round)
      std::this_thread::sleep_for(20ms);
    kill();
  }

  // Sends SIGKILL to the whole group and reaps the leader. Setting pid_ to -1 makes later calls do
  // nothing.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Only the last 2000 bytes are kept, because this text is added to error messages.
std::string read_log(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// The code points of UTF-8 `text`, each as its own UTF-8 string.
std::vector<std::string> characters(std::string_view text) {
  // Splits by lead byte only: a byte from 0xF0 up starts four bytes, from 0xE0 three, from 0xC0
  // two, and anything else one. "ĉa" gives "ĉ" (C4 89) and "a". substr shortens a sequence cut off
  // at the end.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The page's script: the body of an async function whose result comes back as a string.
std::string async_wrapped(const std::string& body) { return "(async () => {\n" + body + "\n})().then(String)"; }

// The bytes of base64 `text` (the screenshots of both protocols); nullopt on a stray character.
std::optional<std::string> from_base64(std::string_view text) {
  // Six bits are added per character, and a byte is emitted whenever eight are waiting. Decoding
  // stops at the first '='. "TWE=" gives 'M' and then 'a'. A newline or any other stray byte gives
  // nullopt.
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Creates the missing parent directories first; the create_directories overload used here throws
// on failure. The result is whether the flush succeeded.
bool write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// Writes the picture a browser gave as base64 text in `data` to `path`. False when there is none or it
// cannot be written (then `error` says so).
bool save_png(const Json* data, const std::string& path, std::string& error) {
  // A null `data` returns false and leaves `error` untouched. A reply that had failed has already
  // set the browser's error.
  if (data == nullptr) return false;
  std::optional<std::string> png = from_base64(data->string);
  // A bad base64 string is also reported as "cannot write".
  if (!png || !write_file(path, *png)) return error = "cannot write " + path, false;
  return true;
}

// A named key: its DevTools code and Windows key code, its WebDriver character, and the text it
// types (Enter submits a form through its "\r").
struct NamedKey {
  const char* name;
  const char* code;
  int windows_code;
  const char* webdriver;
  const char* text;
};
// Only Enter has text, so only Enter produces input. The webdriver field is JSON escape text,
// which Firefox::press puts between quotes as it stands.
constexpr NamedKey NAMED_KEYS[] = {
    {"Enter", "Enter", 13, "\\uE007", "\r"},
    {"Escape", "Escape", 27, "\\uE00C", ""},
    {"ArrowDown", "ArrowDown", 40, "\\uE015", ""},
    {"ArrowUp", "ArrowUp", 38, "\\uE013", ""},
};

// Looks the name up by exact match. For any other string it returns nullptr, and both press
// methods then send that string as a literal key.
const NamedKey* named_key(std::string_view name) {
  for (const NamedKey& key : NAMED_KEYS)
    if (name == key.name) return &key;
  return nullptr;
}

// ---- Chromium: the DevTools protocol on the pipe of --remote-debugging-pipe ------------------------

class Chromium final : public Browser {
 public:
  // Browser.close goes outside the page session with a 5 s limit. Closing the command pipe then
  // gives the browser end of input. from_browser_ is closed last, after the wait.
  ~Chromium() override {
    if (to_browser_ >= 0) {
      command("Browser.close", "{}", false, 5s);
      ::close(to_browser_);
    }
    process_.wait_or_kill(STOP_TIMEOUT);
    if (from_browser_ >= 0) ::close(from_browser_);
  }

  // Commands go to the browser on its descriptor 3 and replies come back on 4, as
  // --remote-debugging-pipe expects. Both pipes are close-on-exec here; the child's dup2 onto 3
  // and 4 clears that flag.
  bool start(const BrowserKind& kind, const std::string& profile, std::string& why) {
    int commands[2], replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) return why = "pipe", false;
    const std::vector<std::string> args = {kind.executable,
                                           "--headless",
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--disable-quic",
                                           "--no-first-run",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--disable-default-apps",
                                           "--disable-extensions",
                                           "--mute-audio",
                                           "--remote-debugging-pipe",
                                           "--proxy-server=127.0.0.1:9",
                                           "--window-size=1000,800",
                                           "--user-data-dir=" + profile + "/chromium",
                                           "about:blank"};
    log_ = profile + "/browser.log";
    // Closing the child's ends in this process lets a read see end-of-file once the browser exits.
    const bool started = process_.start(args, profile, log_, {{commands[0], 3}, {replies[1], 4}});
    ::close(commands[0]);
    ::close(replies[1]);
    to_browser_ = commands[1];
    from_browser_ = replies[0];
    // to_browser_ is already set, so the destructor still tries Browser.close even when the start
    // failed.
    if (!started) return why = "cannot start " + std::string(kind.executable), false;

    // A browser-level command. Its reply waits for start-up, hence START_TIMEOUT.
    std::optional<Json> target = command("Target.createTarget", R"({"url":"about:blank"})", false, START_TIMEOUT);
    const Json* id = target ? target->get("targetId") : nullptr;
    if (id == nullptr) return why = "no page: " + error_ + "\n" + read_log(log_), false;
    // With flatten, page commands travel on the same pipe and are routed by the sessionId that
    // command() adds.
    std::optional<Json> attached =
        command("Target.attachToTarget", R"({"flatten":true,"targetId":)" + json_quote(id->string) + "}", false);
    const Json* session = attached ? attached->get("sessionId") : nullptr;
    if (session == nullptr) return why = "cannot attach: " + error_, false;
    session_ = session->string;
    return true;
  }

  bool navigate(const std::string& url) override {
    std::optional<Json> r = command("Page.navigate", R"({"url":)" + json_quote(url) + "}");
    if (!r) return false;
    // A failed load is reported in errorText. An empty errorText means success.
    if (const Json* failed = r->get("errorText"); failed != nullptr && !failed->string.empty())
      return error_ = failed->string, false;
    // The reply comes once the new document is committed; wait for it to finish loading.
    const auto deadline = Clock::now() + COMMAND_TIMEOUT;
    for (int round = 0; round < 1000 && Clock::now() < deadline; ++round) {
      // A failed run gives nullopt, which never equals "complete", so the polling simply
      // continues.
      if (run("return document.readyState;") == "complete") return true;
      std::this_thread::sleep_for(20ms);
    }
    return error_ = "page did not load: " + url, false;
  }

  // awaitPromise waits for the wrapper's promise, and returnByValue returns its String result as a
  // plain string value. A thrown exception is reported through its description, or through the
  // detail's text when there is none.
  std::optional<std::string> run(const std::string& body) override {
    std::optional<Json> r = command("Runtime.evaluate", R"({"awaitPromise":true,"returnByValue":true,"expression":)" +
                                                            json_quote(async_wrapped(body)) + "}");
    if (!r) return std::nullopt;
    if (const Json* exception = r->get("exceptionDetails")) {
      const Json* ex = exception->get("exception");
      const Json* text = ex ? ex->get("description") : exception->get("text");
      return error_ = "script failed: " + (text ? text->string : std::string("?")), std::nullopt;
    }
    const Json* result = r->get("result");
    const Json* value = result ? result->get("value") : nullptr;
    if (value == nullptr || value->type != Json::Type::string) return error_ = "no string result", std::nullopt;
    return value->string;
  }

  // Key events go to the focused element, so the element is focused by script first. Each code
  // point is then sent as a keyDown carrying text, followed by a keyUp: "ĉu" sends two pairs.
  bool type(const std::string& selector, const std::string& text) override {
    const std::optional<std::string> focused = run("const e = document.querySelector(" + json_quote(selector) +
                                                   "); if (!e) return 'missing'; e.focus();"
                                                   " return document.activeElement === e ? 'ok' : 'not focused';");
    // `focused` is "missing", "not focused" or nullopt. When it is nullopt, the message is the one
    // run left in error_.
    if (focused != "ok") return error_ = "cannot focus " + selector + ": " + focused.value_or(error_), false;
    for (const std::string& c : characters(text)) {
      const std::string key = json_quote(c);
      if (!command("Input.dispatchKeyEvent",
                   R"({"type":"keyDown","key":)" + key + R"(,"text":)" + key + R"(,"unmodifiedText":)" + key + "}") ||
          !command("Input.dispatchKeyEvent", R"({"type":"keyUp","key":)" + key + "}"))
        return false;
    }
    return true;
  }

  bool set_dark(bool dark) override {
    return command("Emulation.setEmulatedMedia",
                   std::string(R"({"features":[{"name":"prefers-color-scheme","value":")") + (dark ? "dark" : "light") +
                       "\"}]}")
        .has_value();
  }

  // A mobile viewport gets a device scale factor of 2 and touch emulation with one touch point. A
  // desktop viewport gets scale factor 1 and no touch.
  bool set_viewport(int width, int height, bool mobile) override {
    return command("Emulation.setDeviceMetricsOverride", R"({"width":)" + std::to_string(width) + R"(,"height":)" +
                                                             std::to_string(height) + R"(,"deviceScaleFactor":)" +
                                                             (mobile ? "2" : "1") + R"(,"mobile":)" +
                                                             (mobile ? "true" : "false") + "}")
               .has_value() &&
           command("Emulation.setTouchEmulationEnabled",
                   std::string(R"({"enabled":)") + (mobile ? "true" : "false") + R"(,"maxTouchPoints":1})")
               .has_value();
  }

  bool screenshot(const std::string& path) override {
    std::optional<Json> shot = command("Page.captureScreenshot", R"({"format":"png"})");
    return save_png(shot ? shot->get("data") : nullptr, path, error_);
  }

  // A named key with text (Enter) is a keyDown carrying that text. The others are rawKeyDown,
  // which inserts no character. Any other string is sent as a key with its own text.
  bool press(const std::string& key) override {
    const NamedKey* named = named_key(key);
    std::string down, up;
    if (named != nullptr) {
      const std::string common = R"("key":)" + json_quote(named->name) + R"(,"code":)" + json_quote(named->code) +
                                 R"(,"windowsVirtualKeyCode":)" + std::to_string(named->windows_code);
      down = *named->text ? R"({"type":"keyDown",)" + common + R"(,"text":)" + json_quote(named->text) + "}"
                          : R"({"type":"rawKeyDown",)" + common + "}";
      up = R"({"type":"keyUp",)" + common + "}";
    } else {
      const std::string quoted = json_quote(key);
      down = R"({"type":"keyDown","key":)" + quoted + R"(,"text":)" + quoted + R"(,"unmodifiedText":)" + quoted + "}";
      up = R"({"type":"keyUp","key":)" + quoted + "}";
    }
    return command("Input.dispatchKeyEvent", down).has_value() && command("Input.dispatchKeyEvent", up).has_value();
  }

 private:
  // Sends one command and waits for its reply, passing over the events in between.
  std::optional<Json> command(const std::string& method, const std::string& params, bool in_page = true,
                              std::chrono::milliseconds timeout = COMMAND_TIMEOUT) {
    // Ids count up from 1. Each message ends with a NUL byte, which frames messages on the pipe.
    const int id = next_id_++;
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":" + json_quote(method) + ",\"params\":" + params;
    // Browser-level commands (createTarget, attachToTarget, close) pass in_page = false and go
    // without a session.
    if (in_page) message += ",\"sessionId\":" + json_quote(session_);
    message += "}";
    message += '\0';
    if (!write_all(to_browser_, message)) return error_ = "browser gone (" + method + ")", std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // Takes each NUL-ended frame out of pending_. Bytes after the last NUL stay there for the
      // next call.
      for (std::size_t end; (end = pending_.find('\0')) != std::string::npos;) {
        std::optional<Json> reply = parse_json(std::string_view(pending_).substr(0, end));
        pending_.erase(0, end + 1);
        const Json* reply_id = reply ? reply->get("id") : nullptr;
        // Events carry no id. Replies to earlier commands that timed out carry smaller ids, and
        // both are dropped here.
        if (reply_id == nullptr || reply_id->number != id) continue;  // an event, or a late reply
        if (const Json* failed = reply->get("error")) {
          const Json* text = failed->get("message");
          return error_ = method + ": " + (text ? text->string : "error"), std::nullopt;
        }
        const Json* result = reply->get("result");
        // A reply without a result gives an empty Json.
        return result ? *result : Json{};
      }
      // Fails on the deadline or when the pipe is at its end. The error then includes the tail of
      // the browser log.
      if (!read_some(from_browser_, pending_, deadline))
        return error_ = "no reply to " + method + "\n" + read_log(log_), std::nullopt;
    }
  }

  Process process_;
  std::string log_;
  int to_browser_ = -1;
  int from_browser_ = -1;
  // Bytes read but not yet split into frames. They are kept from one command to the next.
  std::string pending_;
  std::string session_;
  int next_id_ = 1;
};

// ---- Firefox: Marionette, "length:json" messages on a loopback port --------------------------------

// Preferences of the fresh profile: Marionette on a port of its own choosing (written to
// MarionetteActivePort), nothing but loopback reached, no first-run pages.
constexpr const char* FIREFOX_PREFS = R"(user_pref("marionette.port", 0);
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("network.trr.mode", 5);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("app.update.disabledForTesting", true);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.page", 0);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("messaging-system.rsexperimentloader.enabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
)";

// Drives the browser through Marionette over a loopback TCP port.
class Firefox final : public Browser {
 public:
  // Asks the browser to quit, with a 5 s limit, then closes the socket and waits for the group or
  // kills it.
  ~Firefox() override {
    if (socket_ >= 0) {
      command("Marionette:Quit", "{}", 5s);
      ::close(socket_);
    }
    process_.wait_or_kill(STOP_TIMEOUT);
  }

  bool start(const BrowserKind& kind, const std::string& profile, std::string& why) {
    const std::string dir = profile + "/firefox";
    std::filesystem::create_directories(dir);
    // The temporary stream is flushed and closed at the end of this statement, before the browser
    // starts.
    std::ofstream(dir + "/user.js") << FIREFOX_PREFS;
    log_ = profile + "/browser.log";
    if (!process_.start({kind.executable, "--headless", "--no-remote", "--marionette", "--remote-allow-system-access",
                         "--profile", dir, "about:blank"},
                        profile, log_, {}))
      return why = "cannot start " + std::string(kind.executable), false;

    const auto deadline = Clock::now() + START_TIMEOUT;
    int port = 0;
    // A port of 0 means MarionetteActivePort is not written yet. The file is read again every 50
    // ms until the round cap, the deadline or the browser's end.
    for (int round = 0; port == 0; ++round) {
      if (round > 2000 || Clock::now() > deadline || !process_.running())
        return why = "Marionette did not start\n" + read_log(log_), false;
      std::ifstream(dir + "/MarionetteActivePort") >> port;
      if (port == 0) std::this_thread::sleep_for(50ms);
    }
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!testsupport::connect_to_loopback(socket_, port)) return why = "cannot connect to Marionette", false;
    // Marionette speaks first on a new connection. Its greeting is read and discarded.
    if (!read_message(Clock::now() + COMMAND_TIMEOUT)) return why = "no greeting from Marionette", false;
    if (!command("WebDriver:NewSession", "{}", START_TIMEOUT)) return why = "no session: " + error_, false;
    return true;
  }

  bool navigate(const std::string& url) override {
    // Navigating is followed by setting the zoom again.
    return command("WebDriver:Navigate", R"({"url":)" + json_quote(url) + "}").has_value() && apply_zoom();
  }

  // The script returns the wrapper's promise; WebDriver script execution waits for a returned
  // promise. The reply's value must be a string.
  std::optional<std::string> run(const std::string& body) override {
    std::optional<Json> r = command(
        "WebDriver:ExecuteScript", R"({"args":[],"script":)" + json_quote("return " + async_wrapped(body) + ";") + "}");
    const Json* value = r ? r->get("value") : nullptr;
    if (value == nullptr || value->type != Json::Type::string) {
      // When no reply came at all, command has already set error_.
      if (r) error_ = "no string result";
      return std::nullopt;
    }
    return value->string;
  }

  bool type(const std::string& selector, const std::string& text) override {
    std::optional<Json> found =
        command("WebDriver:FindElement", R"({"using":"css selector","value":)" + json_quote(selector) + "}");
    const Json* element = found ? found->get("value") : nullptr;
    // The reply's value is an object with one member, the element reference. Its string is the
    // element id that ElementSendKeys needs.
    if (element == nullptr || element->members.empty()) return false;
    return command("WebDriver:ElementSendKeys", R"({"id":)" + json_quote(element->members.front().second.string) +
                                                    R"(,"text":)" + json_quote(text) + "}")
        .has_value();
  }

  bool set_dark(bool dark) override {
    // A preference of the browser: set from its own (chrome) side.
    return command("Marionette:SetContext", R"({"value":"chrome"})") &&
           command(
               "WebDriver:ExecuteScript",
               std::string(
                   R"({"args":[],"script":"Services.prefs.setIntPref('layout.css.prefers-color-scheme.content-override', )") +
                   (dark ? "0" : "1") + R"(); return true;"})") &&
           command("Marionette:SetContext", R"({"value":"content"})");
  }

  // Firefox lays a page out as wide as its window (a desktop Firefox reads no viewport declaration,
  // so `mobile` changes nothing). Its window is never narrower than 500 px: for a narrower screen the
  // page is zoomed in, as a phone's larger pixels do, so that the inside of the window is `width` x
  // `height` CSS pixels.
  bool set_viewport(int width, int height, bool) override {
    // For example, width 375 and height 667 give a zoom of 500/375 ≈ 1.3333 and a first window of
    // 500 x 889.
    constexpr int NARROWEST = 500;
    const double zoom = width < NARROWEST ? static_cast<double>(NARROWEST) / width : 1.0;
    // Stored before applying, so that navigate shows each new page at this zoom too.
    zoom_ = zoom;
    if (!apply_zoom()) return false;
    int outer_width = static_cast<int>(std::lround(width * zoom));
    int outer_height = static_cast<int>(std::lround(height * zoom));
    for (int round = 0; round < 4; ++round) {
      if (!command("WebDriver:SetWindowRect",
                   R"({"width":)" + std::to_string(outer_width) + R"(,"height":)" + std::to_string(outer_height) + "}"))
        return false;
      const std::optional<std::string> inner = run("return innerWidth + ' ' + innerHeight;");
      if (!inner) return false;
      int inner_width = 0, inner_height = 0;
      // sscanf leaves zeros when the text does not parse, and zeros never match the target, so the
      // loop tries again.
      std::sscanf(inner->c_str(), "%d %d", &inner_width, &inner_height);
      if (inner_width == width && inner_height == height) return true;
      // The window holds the browser's own bars, unzoomed.
      outer_width += static_cast<int>(std::lround((width - inner_width) * zoom));
      outer_height += static_cast<int>(std::lround((height - inner_height) * zoom));
      // Set on every round, so after the fourth try the last measurement is what gets reported.
      error_ = "the window's inside stays " + *inner;
    }
    return false;
  }

  bool screenshot(const std::string& path) override {
    // full:false captures only the visible inside of the window. hash:false returns the picture as
    // base64 in the reply's value.
    std::optional<Json> shot = command("WebDriver:TakeScreenshot", R"({"full":false,"hash":false})");
    return save_png(shot ? shot->get("value") : nullptr, path, error_);
  }

  bool press(const std::string& key) override {
    const NamedKey* named = named_key(key);
    // A named key's escape text is placed between quotes unchanged. Any other key is quoted as
    // text.
    const std::string value = named != nullptr ? "\"" + std::string(named->webdriver) + "\"" : json_quote(key);
    // ReleaseActions follows, so no key is left held down for the next action.
    return command("WebDriver:PerformActions",
                   R"({"actions":[{"type":"key","id":"keyboard","actions":[{"type":"keyDown","value":)" + value +
                       R"(},{"type":"keyUp","value":)" + value + "}]}]}")
               .has_value() &&
           command("WebDriver:ReleaseActions", "{}").has_value();
  }

 private:
  // Messages are the decimal byte length, a colon, then the JSON body. "13:[1,3,null,{}]" yields
  // the body of 13 bytes after the colon and erases 16 bytes. The method waits until the whole
  // body is buffered. A body that does not parse also gives nullopt.
  std::optional<Json> read_message(Clock::time_point deadline) {
    for (;;) {
      const std::size_t colon = pending_.find(':');
      if (colon != std::string::npos) {
        const std::size_t length = std::strtoul(pending_.c_str(), nullptr, 10);
        if (pending_.size() >= colon + 1 + length) {
          std::optional<Json> message = parse_json(std::string_view(pending_).substr(colon + 1, length));
          pending_.erase(0, colon + 1 + length);
          return message;
        }
      }
      if (!read_some(socket_, pending_, deadline)) return std::nullopt;
    }
  }

  // A page loaded anew is shown at the zoom of set_viewport.
  bool apply_zoom() {
    // A zoom of 1 means none, so no command is sent.
    if (zoom_ == 1.0) return true;
    char script[192];
    std::snprintf(script, sizeof script,
                  R"({"args":[],"script":"gBrowser.selectedBrowser.fullZoom = %.6f; return true;"})", zoom_);
    return command("Marionette:SetContext", R"({"value":"chrome"})") && command("WebDriver:ExecuteScript", script) &&
           command("Marionette:SetContext", R"({"value":"content"})");
  }

  // Replies are [1, id, error, result].
  std::optional<Json> command(const std::string& name, const std::string& params,
                              std::chrono::milliseconds timeout = COMMAND_TIMEOUT) {
    // The request is [0, id, name, params]. Its length prefix counts the bytes of the body.
    const int id = next_id_++;
    const std::string body = "[0," + std::to_string(id) + "," + json_quote(name) + "," + params + "]";
    if (!write_all(socket_, std::to_string(body.size()) + ":" + body))
      return error_ = "browser gone (" + name + ")", std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      std::optional<Json> reply = read_message(deadline);
      if (!reply) return error_ = "no reply to " + name + "\n" + read_log(log_), std::nullopt;
      // Anything but a four-item reply to this id is skipped. That includes late replies to
      // earlier commands.
      if (reply->items.size() != 4 || reply->items[1].number != id) continue;
      const Json& failed = reply->items[2];
      // A non-null error slot makes the command fail with the error's message.
      if (failed.type != Json::Type::null) {
        const Json* text = failed.get("message");
        return error_ = name + ": " + (text ? text->string : "error"), std::nullopt;
      }
      return reply->items[3];
    }
  }

  Process process_;
  std::string log_;
  double zoom_ = 1.0;
  int socket_ = -1;
  std::string pending_;
  int next_id_ = 1;
};

}  // namespace

// A linear search that returns the first member with this name. A value with no members, such as
// an array or a string, always gives nullptr.
const Json* Json::get(std::string_view key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

std::optional<Json> parse_json(std::string_view text) { return JsonParser(text).parse(); }

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Only checks that the path is executable; nothing is searched for in PATH. execve in
// Process::start likewise takes the path as given.
bool installed(const BrowserKind& kind) { return ::access(kind.executable, X_OK) == 0; }

std::unique_ptr<Browser> start_browser(const BrowserKind& kind, const std::string& profile_dir, std::string& why) {
  // A browser that has gone away while its pipe is written to is an error to report, not the end of
  // the test program.
  ::signal(SIGPIPE, SIG_IGN);
  // The kind is picked by name. Any kind other than CHROMIUM gets the Marionette driver.
  if (std::string_view(kind.name) == CHROMIUM.name) {
    auto browser = std::make_unique<Chromium>();
    if (browser->start(kind, profile_dir, why)) return browser;
  } else {
    auto browser = std::make_unique<Firefox>();
    if (browser->start(kind, profile_dir, why)) return browser;
  }
  // `why` has been set by the failed start. The unique_ptr destroys the half-started browser,
  // which quits or kills its process group.
  return nullptr;
}

}  // namespace browsertest
