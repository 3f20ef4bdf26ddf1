/*
 * Keeps the process-wide level and sink in two atomics, so threads may log without a lock. A
 * record passes two filters: the level, which callers test through LevelEnabled, and then the
 * sink's own Enabled. Write does not test the level itself.
 */
#include "base/log.h"

#include <algorithm>
#include <atomic>

#include "base/single_error_category.h"

namespace quorvan::log {
namespace {

std::atomic<std::uint32_t> max_level{static_cast<std::uint32_t>(LevelFilter::Off)};
std::atomic<Sink*> installed_sink{nullptr};

boost::system::error_code SinkAlreadySet() {
  // Static because an error_code keeps a pointer to its category.
  static const SingleErrorCategory category{
      "quorvan.log", "attempted to set a logger after the logging system was already initialized"};
  return category.Error();
}

}  // namespace

void SetMaxLevel(LevelFilter filter) {
  const auto value = std::min(static_cast<std::uint32_t>(filter), static_cast<std::uint32_t>(LevelFilter::Trace));
  max_level.store(value, std::memory_order_relaxed);
}

bool LevelEnabled(Level level) {
  // Lower numbers are more severe: at Info (3), Warn (2) passes and Debug (4) does not.
  return static_cast<std::uint32_t>(level) <= max_level.load(std::memory_order_relaxed);
}

boost::system::error_code SetSink(Sink& sink) {
  Sink* expected = nullptr;
  // Succeeds only while the pointer is null, so one of several racing callers wins. The sink is
  // not owned and must outlive later writes.
  if (installed_sink.compare_exchange_strong(expected, &sink)) return {};
  return SinkAlreadySet();
}

void Write(Level level, std::string_view target, std::string_view message) {
  Sink* sink = installed_sink.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->Enabled(level, target)) return;
  sink->Log(Record{level, target, message});
}

const char* LevelName(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

}  // namespace quorvan::log
