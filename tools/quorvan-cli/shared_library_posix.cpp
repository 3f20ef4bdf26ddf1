#include "shared_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace quorvan::cli {
namespace {

std::string LastLoaderError() {
  const char* text = dlerror();
  // dlerror clears its text as it returns it and gives null when none is pending, from which a
  // std::string must not be built.
  return text != nullptr ? text : "unknown error";
}

}  // namespace

std::filesystem::path QuorvanLibraryLocation() { return "libquorvan.so.1"; }

void* OpenSharedLibrary(const std::filesystem::path& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The loader's text names the file.
  if (library == nullptr) throw std::runtime_error("cannot load the quorvan library: " + LastLoaderError());
  return library;
}

GenericFunction FindExport(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error("missing export " + std::string(name) + ": " + LastLoaderError());
  return reinterpret_cast<GenericFunction>(symbol);
}

void CloseSharedLibrary(void* library) { dlclose(library); }

}  // namespace quorvan::cli
