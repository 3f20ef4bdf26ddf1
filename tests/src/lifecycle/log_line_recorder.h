// Collects the lines a LogCallback receives, from any thread, and lets a test
// wait for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::test {

struct LoggedLine {
  std::uint32_t level;
  std::string text;
};

// The line without its timestamp, "[INFO  quorvan::ffi] - Listening on ...";
// a line without the timestamp shape is kept whole, so that it shows up in a
// failed comparison.
inline std::string Untimed(const std::string& line) {
  static const std::regex timestamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  return std::regex_replace(line, timestamp, "[", std::regex_constants::format_first_only);
}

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

  std::vector<std::string> Untimed() const {
    std::vector<std::string> texts;
    for (const auto& line : Lines()) texts.push_back(test::Untimed(line.text));
    return texts;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  // The first untimed line that starts with `prefix`, once it has arrived.
  std::optional<std::string> WaitForLine(std::string_view prefix,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& line : lines_) {
        if (auto untimed = test::Untimed(line.text); untimed.starts_with(prefix)) {
          found = std::move(untimed);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LoggedLine> lines_;
};

}  // namespace quorvan::test
