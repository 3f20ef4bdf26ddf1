// What loading a shared library needs from the platform. Every function
// throws std::runtime_error with a readable text on failure.
#pragma once

#include <filesystem>

namespace quorvan::cli {

// Any exported function; cast to its real type after the lookup.
using GenericFunction = void (*)();

// Where the quorvan library is loaded from. POSIX: its SONAME, for the
// loader to search (LD_LIBRARY_PATH, the program's run path, the system
// folders). Windows: quorvan.dll beside the program, by its full path, so that
// neither the current directory nor PATH can supply another.
std::filesystem::path QuorvanLibraryLocation();
void* OpenSharedLibrary(const std::filesystem::path& path);
GenericFunction FindExport(void* library, const char* name);
void CloseSharedLibrary(void* library);

}  // namespace quorvan::cli
