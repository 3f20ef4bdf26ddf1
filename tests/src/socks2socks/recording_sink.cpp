/*
 * Keeps copies of log records so that tests can query or await them while other threads log.
 * Installed registers one process-wide sink on first use; Log then appends under the mutex and
 * wakes waiters.
 */
#include "recording_sink.h"

#include <algorithm>
#include <stdexcept>

namespace quorvan::test {

RecordingSink& RecordingSink::Installed() {
  static RecordingSink sink;
  // Registration is attempted once per process. If it fails, the stored false makes each later
  // call throw as well.
  static const bool installed = !log::SetSink(sink);
  if (!installed) throw std::logic_error("another log sink is installed in this test process");
  return sink;
}

void RecordingSink::Log(const log::Record& record) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back({record.level, std::string(record.target), std::string(record.message)});
  }
  arrived_.notify_all();
}

void RecordingSink::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::vector<CapturedRecord> RecordingSink::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> RecordingSink::Messages(log::Level level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> messages;
  for (const CapturedRecord& record : records_) {
    if (record.level == level && record.target == target) messages.push_back(record.message);
  }
  return messages;
}

bool RecordingSink::WaitForCount(log::Level level, std::string_view target, std::size_t count,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Records already stored count too, so a wait can succeed at once; call Clear first to await new
  // ones.
  return arrived_.wait_for(lock, timeout, [&] { return CountLocked(level, target) >= count; });
}

// The caller must hold mutex_; locking it again here would deadlock WaitForCount.
std::size_t RecordingSink::CountLocked(log::Level level, std::string_view target) const {
  return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [&](const CapturedRecord& record) {
    return record.level == level && record.target == target;
  }));
}

}  // namespace quorvan::test
