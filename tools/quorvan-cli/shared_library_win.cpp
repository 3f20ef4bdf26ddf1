#include "shared_library.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/system/system_category.hpp>

namespace quorvan::cli {
namespace {

// GetLastError holds the calling thread's latest code, so call this straight after the failure,
// before another system call can replace it.
std::string LastSystemError() { return boost::system::system_category().message(static_cast<int>(GetLastError())); }

std::filesystem::path ExecutableDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("cannot find the executable's directory: " + LastSystemError());
    // On success the length leaves out the terminator and is below the buffer's size; a cut path
    // gives a length equal to it. The buffer doubles from 260 to 520 and so on up to 33280, where
    // a cut path throws.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    // The path was cut; long paths reach 32767 characters.
    if (buffer.size() >= 32768) throw std::runtime_error("the executable's path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::filesystem::path QuorvanLibraryLocation() { return ExecutableDirectory() / L"quorvan.dll"; }

void* OpenSharedLibrary(const std::filesystem::path& path) {
  HMODULE library = LoadLibraryW(path.c_str());
  if (library == nullptr) throw std::runtime_error("cannot load " + path.string() + ": " + LastSystemError());
  return library;
}

GenericFunction FindExport(void* library, const char* name) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  if (symbol == nullptr) throw std::runtime_error("missing export " + std::string(name) + ": " + LastSystemError());
  // void(*)() is the one function pointer type that casts without a warning.
  return reinterpret_cast<GenericFunction>(symbol);
}

void CloseSharedLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace quorvan::cli
