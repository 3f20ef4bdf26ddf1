// The quorvan library loaded at run time through its C exports, the way the
// desktop client loads it.
#pragma once

#include <filesystem>
#include <memory>

#include "quorvan.h"

namespace quorvan::cli {

struct QuorvanExports {
  decltype(&::quorvan_run) run = nullptr;
  decltype(&::quorvan_stop) stop = nullptr;
  decltype(&::quorvan_set_log_callback) set_log_callback = nullptr;
  decltype(&::quorvan_run_config) run_config = nullptr;
  // Null for a library older than 1.1, which lacks them.
  decltype(&::quorvan_version) version = nullptr;
  decltype(&::quorvan_run_result_text) run_result_text = nullptr;
  decltype(&::quorvan_stop_result_text) stop_result_text = nullptr;
};

class QuorvanLibrary {
 public:
  // Loads the library from QuorvanLibraryLocation. Throws
  // std::runtime_error with a readable text on failure.
  static std::unique_ptr<QuorvanLibrary> Load();

  QuorvanLibrary(const QuorvanLibrary&) = delete;
  QuorvanLibrary& operator=(const QuorvanLibrary&) = delete;
  ~QuorvanLibrary();

  const QuorvanExports& Exports() const { return exports_; }

 private:
  QuorvanLibrary(void* handle, QuorvanExports exports) : handle_(handle), exports_(exports) {}

  void* handle_;
  QuorvanExports exports_;
};

}  // namespace quorvan::cli
