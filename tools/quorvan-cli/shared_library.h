// What loading a shared library needs from the platform. Every function
// throws std::runtime_error with a readable text on failure.
#pragma once

#include <filesystem>

namespace quorvan::cli {

// Any exported function; cast to its real type after the lookup.
using GenericFunction = void (*)();

std::filesystem::path ExecutableDirectory();
// The file name of the quorvan library on this platform.
std::filesystem::path QuorvanLibraryFileName();
void* OpenSharedLibrary(const std::filesystem::path& path);
GenericFunction FindExport(void* library, const char* name);
void CloseSharedLibrary(void* library);

}  // namespace quorvan::cli
