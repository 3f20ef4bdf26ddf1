#include "config_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "usage_error.h"

namespace quorvan::cli {
namespace {

std::string ReadTextFile(const std::string& utf8_path, std::string_view what) {
  // The command line is UTF-8 whatever the platform's narrow encoding is.
  const std::filesystem::path path(std::u8string(utf8_path.begin(), utf8_path.end()));
  const auto refusal = [&](std::string_view reason) {
    return UsageError(fmt::format("cannot read the {} \"{}\": {}", what, utf8_path, reason));
  };
  std::error_code ignored;
  // A directory opens as a file on POSIX and reads as nothing.
  if (std::filesystem::is_directory(path, ignored)) throw refusal("it is a directory");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw refusal(std::filesystem::exists(path, ignored) ? "it cannot be opened" : "no such file");
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw refusal("a read failed");
  return text.str();
}

}  // namespace

std::string ConfigSourceName(const std::optional<std::string>& config_file) {
  if (!config_file) return "the command line";
  return fmt::format("the config file \"{}\"", *config_file);
}

std::string ReadConfigText(const std::optional<std::string>& config_file) {
  if (!config_file) return "{}";
  return ReadTextFile(*config_file, "config file");
}

void CheckRulesFileReadable(const ConfigDocument& document) {
  if (const auto acl_file = document.StringValue("acl_file")) ReadTextFile(*acl_file, "rules file");
}

}  // namespace quorvan::cli
