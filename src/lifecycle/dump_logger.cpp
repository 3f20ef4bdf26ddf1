#include "lifecycle/dump_logger.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace quorvan {

void LogCallbackSlot::Set(LogCallback callback, void* context) {
  std::lock_guard lock(mutex_);
  callback_ = callback;
  context_ = context;
}

void LogCallbackSlot::Deliver(log::Level level, const char* line) {
  std::lock_guard lock(mutex_);
  if (callback_ != nullptr) callback_(static_cast<std::uint32_t>(level), line, context_);
}

LogCallbackSlot& ProcessLogCallbackSlot() {
  static LogCallbackSlot slot;
  return slot;
}

std::tm CurrentLocalTime() { return fmt::localtime(std::time(nullptr)); }

std::string FormatLogLine(const std::tm& time, const log::Record& record) {
  return fmt::format("[{:%Y-%m-%d %H:%M:%S} {:<5} {}] - {}", time, log::LevelName(record.level), record.target,
                     record.message);
}

DumpLogger::DumpLogger(LogCallbackSlot& slot, LocalTimeSource clock) : slot_(slot), clock_(std::move(clock)) {}

bool DumpLogger::Enabled(log::Level, std::string_view) const { return true; }

void DumpLogger::Log(const log::Record& record) {
  // Keeps out the records of every component outside the library.
  if (!record.target.starts_with("quorvan")) return;
  // A record that cannot be formatted is dropped: logging never fails the
  // task that writes.
  try {
    // Formatted before the slot's lock, which is held only for the callback.
    const std::string line = FormatLogLine(clock_(), record);
    slot_.Deliver(record.level, line.c_str());
  } catch (...) {
  }
}

DumpLogger& ProcessDumpLogger() {
  static DumpLogger logger{ProcessLogCallbackSlot()};
  return logger;
}

}  // namespace quorvan
