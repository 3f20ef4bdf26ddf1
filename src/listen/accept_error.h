// Accept errors that say nothing about the listening socket itself: the
// process or the system ran short of descriptors, buffers or memory, or a
// client gave up before its connection was taken. The loop waits and goes on.
#pragma once

#include <chrono>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};
inline constexpr std::chrono::seconds kAcceptRecordInterval{1};

// EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED and their kin on POSIX; the
// WSAE* counterparts on Windows.
bool IsTransientAcceptError(const boost::system::error_code& error);

// Writes one Error record per kAcceptRecordInterval at most, then pauses for
// kAcceptRetryPause, so that a listener that stays ready cannot spin. False
// when the pause was cancelled.
class AcceptErrorPause {
 public:
  explicit AcceptErrorPause(std::string_view log_target) : log_target_(log_target) {}

  boost::asio::awaitable<bool> After(const boost::system::error_code& error);

 private:
  std::string_view log_target_;
  std::chrono::steady_clock::time_point last_record_{};
  bool recorded_ = false;
};

}  // namespace quorvan
