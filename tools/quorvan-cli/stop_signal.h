// The user's request to stop: Ctrl-C, SIGTERM or SIGHUP on POSIX, Ctrl-C or
// Ctrl-Break on Windows.
#pragma once

#include <memory>

namespace quorvan::cli {

class StopSignal {
 public:
  // POSIX: construct on the main thread before any other thread starts, so
  // that every thread inherits the blocked signals and only Wait sees them.
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  ~StopSignal();

  // Blocks until a stop request (true) or a Wake call (false). Call it from
  // the thread that constructed the object.
  bool Wait();
  // Ends the Wait from any other thread.
  void Wake();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvan::cli
