// The log bridge: the facade's sink that turns the library's own records into
// text lines for the client's LogCallback.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "base/log.h"
#include "quorvan.h"

namespace quorvan {

// The client's callback and its context, replaced as one pair.
class LogCallbackSlot {
 public:
  void Set(LogCallback callback, void* context);
  // Calls the callback, if any, while the lock is held so calls never overlap.
  void Deliver(log::Level level, const char* line);

 private:
  std::mutex mutex_;
  LogCallback callback_ = nullptr;
  void* context_ = nullptr;
};

LogCallbackSlot& ProcessLogCallbackSlot();

// The current local wall-clock time, broken down.
using LocalTimeSource = std::function<std::tm()>;
std::tm CurrentLocalTime();

// "[2024-03-02 14:03:09 INFO  quorvan::api] - message". The client receives a
// C string, so a message with a NUL in it arrives cut at the first NUL.
std::string FormatLogLine(const std::tm& time, const log::Record& record);

class DumpLogger final : public log::Sink {
 public:
  explicit DumpLogger(LogCallbackSlot& slot, LocalTimeSource clock = CurrentLocalTime);

  bool Enabled(log::Level level, std::string_view target) const override;
  void Log(const log::Record& record) override;

 private:
  LogCallbackSlot& slot_;
  LocalTimeSource clock_;
};

DumpLogger& ProcessDumpLogger();

}  // namespace quorvan
