// config_text.h - builds a Config from the text of a configuration file, for the config tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "config/config_file.h"

namespace configtest {

// Parses `text` as the contents of a "config" file.
inline config::Config parse_text(std::string_view text) {
  config::Config cfg;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  EXPECT_NE(file, nullptr);
  if (!file) return cfg;
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file.get()), text.size());
  std::rewind(file.get());
  config::parse_config(file.get(), cfg);
  return cfg;
}

// A configuration text that fills every alias slot: "p0=q0" up to "p9=q9", a line each.
inline std::string ten_aliases() {
  std::string text;
  for (int i = 0; i < config::ALIAS_SLOTS; ++i) text += "p" + std::to_string(i) + "=q" + std::to_string(i) + "\n";
  return text;
}

}  // namespace configtest
