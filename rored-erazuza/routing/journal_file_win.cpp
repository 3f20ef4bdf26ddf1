#include <windows.h>

#include <string>

#include "common/debug_output.h"
#include "routing/journal_file.h"

namespace trelvis {
namespace {

bool Failed(const std::filesystem::path& path, const char* step) {
  WriteDebugLine(PathText(path) + ": " + step + " failed: error " +
                 std::to_string(::GetLastError()));
  return false;
}

}  // namespace

bool ReplaceFileContents(const std::filesystem::path& target, const std::string& contents) {
  std::filesystem::path temporary = target;
  temporary += L".new";
  // The file takes the state directory's inheritable access entries.
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed(temporary, "CreateFileW");
  DWORD written = 0;
  const bool ok = ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                              nullptr) != 0 &&
                  written == contents.size() && ::FlushFileBuffers(file) != 0;
  if (!ok) Failed(temporary, "WriteFile");
  ::CloseHandle(file);
  if (ok && ::MoveFileExW(temporary.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  if (ok) Failed(target, "MoveFileExW");
  ::DeleteFileW(temporary.c_str());
  return false;
}

}  // namespace trelvis
