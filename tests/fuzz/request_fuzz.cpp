// Fuzzes the request loop of one connection from plain bytes, without a socket.
// The input is cut into receives at every "\xff\xfe"; what the loop sends is dropped.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "http/connection.h"

namespace {

class ScriptedTransport final : public http::Transport {
 public:
  explicit ScriptedTransport(std::string_view input) {
    for (std::size_t cut; (cut = input.find("\xff\xfe")) != std::string_view::npos; input.remove_prefix(cut + 2)) {
      chunks_.emplace_back(input.substr(0, cut));
    }
    chunks_.emplace_back(input);
  }
  long receive(char* buf, std::size_t size) override {
    while (!chunks_.empty() && chunks_.front().empty()) chunks_.pop_front();
    if (chunks_.empty()) return 0;
    std::string& next = chunks_.front();
    std::size_t n = next.size() < size ? next.size() : size;
    next.copy(buf, n);
    next.erase(0, n);
    return static_cast<long>(n);
  }
  bool send(std::span<const std::string_view>) override { return true; }

 private:
  std::deque<std::string> chunks_;
};

// A small dictionary to serve and search, in a directory of its own that becomes the working one.
void set_up_data() {
  char tmpl[] = "/tmp/tavos-fuzz-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) std::abort();
  auto write = [](const char* name, std::string_view bytes) {
    std::FILE* f = std::fopen(name, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write("index.html", "<p>start</p>");
  write("index.ind", "kato 1a0 2a0\nkatoj 1a0\n");
  write("a.html", "<dl><dt><span class=\"rad\">kat</span>/o</dt><dd>\xea\xee\xf8\xea\xe0 <i>la kato</i></dd></dl>\n");
  write("config", "d=.\n/x\n");
  http::set_result_page_dir(tmpl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (set_up_data(), true);
  (void)ready;
  ScriptedTransport transport(std::string_view(reinterpret_cast<const char*>(data), size));
  http::serve_connection(transport);
  return 0;
}
