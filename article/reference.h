// reference.h - an article reference of the index (1abc120): written by the index builder, read by the search.
#pragma once

#include <string>
#include <string_view>

#include "article/syntax.h"

namespace article {

// An index token such as 1abc120: kind digit "1", article file abc.html, byte offset 120.
struct ArticleReference {
  char kind = '\0';
  char name[ARTICLE_NAME_SIZE] = {};
  long offset = 0;
};

// The reference to the article of kind `kind` that begins `offset` bytes into the file `name` +
// ARTICLE_FILE_SUFFIX: the digit, the name and the decimal offset, with nothing between them.
std::string format_reference(char kind, std::string_view name, std::size_t offset);

// Splits `reference` into its fields. The offset is read as "%d" reads it (leading white space, an
// optional sign, digits; anything after them is ignored), kept within the signed 32-bit range. False
// when the reference is empty, its name does not fit, or no digit follows the name.
bool split_reference(const char* reference, ArticleReference& out);

}  // namespace article
