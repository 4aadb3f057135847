// reference.cpp - an article reference of the index (1abc120): written by the index builder, read by the search.
#include "article/reference.h"

#include <cstring>

#include "text/decimal.h"

namespace article {

std::string format_reference(char kind, std::string_view name, std::size_t offset) {
  std::string reference(1, kind);
  reference.append(name);
  reference.append(std::to_string(offset));
  return reference;
}

bool split_reference(const char* reference, ArticleReference& out) {
  if (reference[0] == '\0') return false;
  out.kind = reference[0];
  const char* p = reference + 1;
  std::size_t name_length = 0;
  for (; is_article_name_byte(*p); ++p) {
    if (name_length == ARTICLE_NAME_SIZE - 1) return false;
    out.name[name_length++] = *p;
  }
  out.name[name_length] = '\0';
  // Offsets are signed 32-bit; a longer number stays at the bound, past the end of any article file.
  const text::Decimal offset = text::read_decimal(std::string_view(p, std::strlen(p)));
  if (!offset.found) return false;
  out.offset = static_cast<long>(offset.value);
  return true;
}

}  // namespace article
