#include "routing/journal_file.h"

#include <chrono>
#include <fstream>
#include <system_error>

namespace trelvis {

namespace fs = std::filesystem;

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

JournalFile::JournalFile(std::optional<fs::path> directory) {
  if (directory) path_ = *directory / kJournalFileName;
}

std::string JournalFile::Location() const {
  return path_ ? PathText(*path_) : "(no state directory)";
}

bool JournalFile::Replace(const std::string& contents) {
  return path_ && ReplaceFileContents(*path_, contents);
}

std::optional<std::string> JournalFile::Read(std::size_t limit) {
  if (!path_) return std::nullopt;
  std::ifstream file(*path_, std::ios::binary);
  if (!file) return std::nullopt;
  std::string contents(limit + 1, '\0');
  file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  contents.resize(static_cast<std::size_t>(file.gcount()));
  return contents;
}

void JournalFile::Remove() {
  if (!path_) return;
  std::error_code error;
  fs::remove(*path_, error);
}

std::string JournalFile::SetAside() {
  if (!path_) return {};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path aside = *path_;
    aside += ".damaged-" + std::to_string(seconds) + "-" + std::to_string(attempt);
    std::error_code error;
    if (fs::exists(aside, error)) continue;
    fs::rename(*path_, aside, error);
    if (!error) return PathText(aside);
  }
  return {};
}

}  // namespace trelvis
