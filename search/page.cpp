// page.cpp - writes the articles behind index references onto a result page.
#include "search/page.h"

#include <algorithm>
#include <cstring>

#include "article/reference.h"
#include "article/syntax.h"
#include "search/data_file.h"
#include "search/highlight.h"

namespace search {

// A reference is an index word: its name always fits, and so does the name of its file.
static_assert(article::ARTICLE_NAME_SIZE >= article::INDEX_WORD_SIZE - 1);
static_assert(DATA_PATH_SIZE > article::ARTICLE_NAME_SIZE - 1 + article::ARTICLE_FILE_SUFFIX.size());

namespace {

// The key under which an article is recorded as shown: the reference without its kind digit, so that
// 1abc120 and 3abc120 name the same article. REQUIRES: `reference` is not empty.
const char* duplicate_key(const char* reference) { return reference + 1; }

}  // namespace

bool is_kind_shown(char kind, const char* option_letters) {
  for (const article::KindRule& rule : article::KIND_RULES) {
    if (rule.kind != kind) continue;
    return std::all_of(rule.option_letters.begin(), rule.option_letters.end(),
                       [option_letters](char letter) { return std::strchr(option_letters, letter) != nullptr; });
  }
  return true;
}

void PageWriter::emit_reference(const char* reference) {
  if (reference[0] == '\0') return;
  const char* key = duplicate_key(reference);
  if (shown_refs_.contains(key)) return;
  article::ArticleReference parts;
  if (!article::split_reference(reference, parts)) return;
  if (!is_kind_shown(parts.kind, query_.option_letters)) return;  // not recorded: another kind may show it

  // A double rule between groups of kinds.
  if (last_kind_ != '\0' && last_kind_ != parts.kind) page_.append(article::ARTICLE_SEPARATOR);
  last_kind_ = parts.kind;
  if (!article_file_ || article_file_name_ != parts.name) {
    article_file_ = open_data_file(files_, parts.name, article::ARTICLE_FILE_SUFFIX);
    article_file_name_ = parts.name;
  }
  if (article_file_) copy_article_text(article_file_->bytes(), parts.offset);
  page_.append(article::ARTICLE_SEPARATOR);
  shown_refs_.insert(key);
}

void PageWriter::copy_article_text(std::string_view text, long offset) {
  // A negative offset cannot be sought: the copy then begins at the start of the file.
  if (offset > 0) text.remove_prefix(std::min(text.size(), static_cast<std::size_t>(offset)));

  article::ArticleReader reader(text);
  article::ArticleEnd end;
  article::Token& token = token_;
  while (!reader.has_ended()) {
    reader.read_token(token);
    for (std::size_t cursor = token.plain_from; token.text[cursor] != '\0';)
      highlight_token(query_, tag_state_, token, cursor);
    const std::string_view written(token.text, std::strlen(token.text));
    page_.append(written);
    if (end.ends_with(token, written)) break;
  }
}

}  // namespace search
