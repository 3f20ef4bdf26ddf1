// Where the route journal is kept: a file in the service's state directory,
// memory in tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace trelvis {

class JournalStore {
 public:
  virtual ~JournalStore() = default;
  // Where the journal lives, for the records.
  virtual std::string Location() const = 0;
  // Replaces the whole journal at once, so that it is never half written.
  virtual bool Replace(const std::string& contents) = 0;
  // At most limit + 1 bytes, so that an oversized journal shows; nullopt
  // when there is none.
  virtual std::optional<std::string> Read(std::size_t limit) = 0;
  virtual void Remove() = 0;
  // Moves a journal that failed its check out of the way: its new name, or
  // an empty text when it could not be moved.
  virtual std::string SetAside() = 0;
};

}  // namespace trelvis
