// Fuzzes the article token reader: ArticleReader over random article bytes, read to the end, with
// ArticleEnd following the tokens. The tokens together must be the text (CR LF as LF, NUL bytes
// dropped), each token fits, only a NUL byte or the end gives an empty one, and the article ends
// exactly when "</dl>" has been read.
// Input: the bytes of an article file from the article's offset on.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "article/reader.h"
#include "article/syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto token = std::make_unique<article::Token>();
  // The file cache maps an empty file to a view without an address.
  const std::string_view bytes =
      size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
  std::string text;
  std::size_t nul_bytes = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\0') {
      ++nul_bytes;
    } else if (!(bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')) {
      text += bytes[i];
    }
  }

  article::ArticleReader reader(bytes);
  article::ArticleEnd end;
  bool ended = false;
  std::string tokens;
  std::size_t empty_tokens = 0;
  while (!reader.has_ended()) {
    reader.read_token(*token);
    const std::size_t length = std::strlen(token->text);
    if (length > article::TOKEN_TEXT_MAX || token->plain_from > length) __builtin_trap();
    if (token->cut && !token->ended_early) __builtin_trap();
    if (length == 0 && !reader.has_ended() && ++empty_tokens > nul_bytes) __builtin_trap();
    tokens.append(token->text, length);
    if (tokens.size() > text.size()) __builtin_trap();
    if (!ended && end.ends_with(*token, std::string_view(token->text, length))) {
      ended = true;
      if (tokens.find(article::ARTICLE_END) == std::string::npos) __builtin_trap();
    }
  }
  if (tokens != text) __builtin_trap();
  if (!ended && text.find(article::ARTICLE_END) != std::string::npos) __builtin_trap();
  return 0;
}
