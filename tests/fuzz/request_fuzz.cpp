// Fuzzes the request loop of one connection from plain bytes, without a socket.
// The input is cut into receives at every "\xff\xfe".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/connection.h"
#include "support/scripted_transport.h"

namespace {

// The input cut into receives at every "\xff\xfe".
std::vector<std::string> receives(std::string_view input) {
  std::vector<std::string> chunks;
  for (std::size_t cut; (cut = input.find("\xff\xfe")) != std::string_view::npos; input.remove_prefix(cut + 2)) {
    chunks.emplace_back(input.substr(0, cut));
  }
  chunks.emplace_back(input);
  return chunks;
}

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
  testsupport::ScriptedTransport transport(receives(std::string_view(reinterpret_cast<const char*>(data), size)));
  http::serve_connection(transport);
  return 0;
}
