/*
 * Gives the endpoint a fresh temporary directory and points TRELVIS_RUNTIME_DIR at it, so the
 * fixed pipe name does not meet a service outside the test.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "pipe_test_support.h"
#include "service/pipe_client.h"

namespace trelvis::testing {

TestPipeEndpoint::TestPipeEndpoint() : name_(kServicePipeName) {
  std::string pattern = (std::filesystem::temp_directory_path() / "trelvis-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    throw std::filesystem::filesystem_error("mkdtemp", pattern, {errno, std::generic_category()});
  }
  directory_ = made;
  // The variable is process-wide, so only one endpoint may live at a time.
  setenv("TRELVIS_RUNTIME_DIR", directory_.c_str(), 1);
}

TestPipeEndpoint::~TestPipeEndpoint() {
  unsetenv("TRELVIS_RUNTIME_DIR");
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

bool DebugLinesReachStderr() { return true; }

bool FirstInstanceIsEnforced() { return true; }

}  // namespace trelvis::testing
