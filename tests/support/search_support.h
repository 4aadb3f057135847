// search_support.h - small helpers the search tests and fuzz targets share.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "article/reader.h"
#include "search/match_set.h"
#include "search/query.h"

namespace testsupport {

// The elements of `set` in order.
inline std::vector<std::string> elements(const search::MatchSet& set) {
  std::vector<std::string> out;
  for (int i = 0; i < set.count(); ++i) out.emplace_back(set.at(i));
  return out;
}

// Sets the text of `token` as the article reader would have read it. False, with the token left
// empty, when `bytes` is longer than a token holds.
inline bool set_token_text(article::Token& token, std::string_view bytes) {
  token.plain_from = 0;
  token.ended_early = false;
  token.cut = false;
  if (bytes.size() > article::TOKEN_TEXT_MAX) {
    token.text[0] = '\0';
    return false;
  }
  if (!bytes.empty()) std::memcpy(token.text, bytes.data(), bytes.size());
  token.text[bytes.size()] = '\0';
  return true;
}

// A query with these options and this pattern as they stand, without decoding. Both must fit.
inline search::Query make_query(std::string_view option_letters, std::string_view pattern) {
  search::Query query;
  option_letters.copy(query.option_letters, sizeof query.option_letters - 1);
  pattern.copy(query.search_pattern, sizeof query.search_pattern - 1);
  const std::size_t prefix = std::strcspn(query.search_pattern, "*");
  std::memcpy(query.search_prefix, query.search_pattern, prefix);
  return query;
}

}  // namespace testsupport
