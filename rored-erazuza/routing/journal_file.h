// The route journal as a file in the service's state directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "routing/journal_store.h"

namespace trelvis {

inline constexpr char kJournalFileName[] = "routes.journal";

class JournalFile final : public JournalStore {
 public:
  // Without a directory (one that could not be made safe) nothing is
  // written and nothing is read.
  explicit JournalFile(std::optional<std::filesystem::path> directory);

  std::string Location() const override;
  bool Replace(const std::string& contents) override;
  std::optional<std::string> Read(std::size_t limit) override;
  void Remove() override;
  std::string SetAside() override;

 private:
  std::optional<std::filesystem::path> path_;
};

// Writes a temporary file beside the target, flushed to the disk, and
// renames it over the target.
bool ReplaceFileContents(const std::filesystem::path& target, const std::string& contents);

std::string PathText(const std::filesystem::path& path);

}  // namespace trelvis
