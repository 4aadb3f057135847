// Fuzzes the request loop of one connection from plain bytes, without a socket.
// The input is cut into receives at every "\xff\xfe".
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.h"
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

// A server on a small dictionary in a directory of its own.
http::Server& server() {
  static http::Server* const instance = [] {
    char tmpl[] = "/tmp/tavos-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    const std::string dir = tmpl;
    auto write = [&dir](const char* name, std::string_view bytes) {
      std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    };
    write("index.html", "<p>start</p>");
    write("index.ind", "kato 1a0 2a0\nkatoj 1a0\n");
    write("a.html", "<dl><dt><span class=\"rad\">kat</span>/o</dt><dd>\xea\xee\xf8\xea\xe0 <i>la kato</i></dd></dl>\n");
    write("config", "d=.\n/x\n");
    return new http::Server(http::ServerPaths{dir, dir}, 9999);
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testsupport::ScriptedTransport transport(receives(std::string_view(reinterpret_cast<const char*>(data), size)));
  server().serve(transport);
  return 0;
}
