// The test process's log sink: it keeps every record so that tests can look
// for the lines a client of the library would see.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log.h"

namespace quorvan::test {

struct CapturedRecord {
  log::Level level;
  std::string target;
  std::string message;
};

class RecordingSink final : public log::Sink {
 public:
  // The facade takes one sink per process: the first call installs it.
  static RecordingSink& Installed();

  bool Enabled(log::Level, std::string_view) const override { return true; }
  void Log(const log::Record& record) override;
  void Flush() override {}

  void Clear();
  std::vector<CapturedRecord> Records() const;
  // The messages of the records with this level and target, in order.
  std::vector<std::string> Messages(log::Level level, std::string_view target) const;
  // Waits until `count` records with this level and target have arrived.
  bool WaitForCount(log::Level level, std::string_view target, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  RecordingSink() = default;

  std::size_t CountLocked(log::Level level, std::string_view target) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<CapturedRecord> records_;
};

}  // namespace quorvan::test
