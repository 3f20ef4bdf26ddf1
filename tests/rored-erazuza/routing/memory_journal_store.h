// The route journal in memory: what is stored, and what was set aside.
#pragma once

#include <optional>
#include <string>

#include "routing/journal_store.h"

namespace trelvis::testing {

class MemoryJournalStore final : public JournalStore {
 public:
  std::string Location() const override { return "memory"; }
  bool Replace(const std::string& text) override {
    if (!writable) return false;
    contents = text;
    return true;
  }
  std::optional<std::string> Read(std::size_t limit) override {
    if (!contents) return std::nullopt;
    return contents->substr(0, limit + 1);
  }
  void Remove() override { contents.reset(); }
  std::string SetAside() override {
    setAside = contents;
    contents.reset();
    return "memory.damaged";
  }

  std::optional<std::string> contents;  // nullopt: no journal
  std::optional<std::string> setAside;
  bool writable = true;
};

}  // namespace trelvis::testing
