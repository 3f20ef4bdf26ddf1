#include "quorvan_library.h"

#include <stdexcept>

#include "shared_library.h"

namespace quorvan::cli {
namespace {

template <typename Function>
Function Resolve(void* library, const char* name) {
  return reinterpret_cast<Function>(FindExport(library, name));
}

// Null when the library lacks the export, so that an older one still loads.
template <typename Function>
Function ResolveOptional(void* library, const char* name) {
  try {
    return Resolve<Function>(library, name);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<QuorvanLibrary> QuorvanLibrary::Load() {
  void* library = OpenSharedLibrary(QuorvanLibraryLocation());
  try {
    QuorvanExports exports;
    exports.run = Resolve<decltype(exports.run)>(library, "quorvan_run");
    exports.stop = Resolve<decltype(exports.stop)>(library, "quorvan_stop");
    exports.set_log_callback = Resolve<decltype(exports.set_log_callback)>(library, "quorvan_set_log_callback");
    exports.run_config = Resolve<decltype(exports.run_config)>(library, "quorvan_run_config");
    exports.version = ResolveOptional<decltype(exports.version)>(library, "quorvan_version");
    exports.run_result_text = ResolveOptional<decltype(exports.run_result_text)>(library, "quorvan_run_result_text");
    exports.stop_result_text = ResolveOptional<decltype(exports.stop_result_text)>(library, "quorvan_stop_result_text");
    return std::unique_ptr<QuorvanLibrary>(new QuorvanLibrary(library, exports));
  } catch (...) {
    CloseSharedLibrary(library);
    throw;
  }
}

QuorvanLibrary::~QuorvanLibrary() { CloseSharedLibrary(handle_); }

}  // namespace quorvan::cli
