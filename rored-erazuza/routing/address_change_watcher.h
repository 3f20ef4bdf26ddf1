// The system side of the address-change monitor: one change request at a
// time, and an exit signal that another thread raises.
#pragma once

#include <cstdint>
#include <memory>

namespace trelvis {

class AddressChangeWatcher {
 public:
  enum class Outcome { kChanged, kExit, kFailed };

  virtual ~AddressChangeWatcher() = default;
  // The pause before the first change request, cut short by the exit
  // signal; false when the signal came during it (and is then used up).
  virtual bool Pause() = 0;
  // Makes a change request; 0 or the error code.
  virtual std::int32_t Arm() = 0;
  // Waits for the armed request or the exit signal and ends the request. On
  // kFailed, error holds the code.
  virtual Outcome Wait(std::int32_t& error) = 0;
  // Thread-safe; a signal raised before Wait is not lost.
  virtual void SignalExit() = 0;
};

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher();

}  // namespace trelvis
