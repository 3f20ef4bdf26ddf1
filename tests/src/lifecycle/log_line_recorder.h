// Collects the lines a LogCallback receives, from any thread, and lets a test
// wait for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::test {

struct LoggedLine {
  std::uint32_t level;
  std::string text;
};

class LogLineRecorder {
 public:
  // A LogCallback; the context is the recorder.
  static void Callback(std::uint32_t level, const char* message, void* context) {
    auto& self = *static_cast<LogLineRecorder*>(context);
    {
      std::lock_guard lock(self.mutex_);
      self.lines_.push_back({level, message});
    }
    self.changed_.notify_all();
  }

  std::vector<LoggedLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& line : Lines()) texts.push_back(line.text);
    return texts;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  // Index of the first line that ends with `suffix`, or -1.
  int Find(std::string_view suffix) const {
    std::lock_guard lock(mutex_);
    return FindLocked(suffix);
  }

  bool WaitFor(std::string_view suffix, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return FindLocked(suffix) >= 0; });
  }

 private:
  int FindLocked(std::string_view suffix) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (std::string_view(lines_[i].text).ends_with(suffix)) return static_cast<int>(i);
    }
    return -1;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LoggedLine> lines_;
};

}  // namespace quorvan::test
