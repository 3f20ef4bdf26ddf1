#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>

#include "common/debug_output.h"
#include "routing/journal_file.h"
#include "routing/state_directory.h"

namespace trelvis {
namespace {

// SYSTEM and Administrators full control, inherited by the journal files;
// protected, so that nothing of ProgramData's entries for users comes in.
constexpr wchar_t kStateDirectoryAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

void Record(const std::filesystem::path& directory, const std::string& what) {
  WriteDebugLine("state directory " + PathText(directory) + " " + what);
}

std::optional<std::filesystem::path> ProgramDataFolder() {
  PWSTR folder = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder))) {
    ::CoTaskMemFree(folder);
    return std::nullopt;
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

bool IsPlainDirectory(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Administrators as owner and the protected list, whatever the folder had:
// anybody may make a folder in ProgramData before the service does.
bool TakeOver(const std::filesystem::path& path, PSECURITY_DESCRIPTOR descriptor) {
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  PACL access = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) == 0 ||
      ::GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted) == 0) {
    return false;
  }
  std::wstring name = path.native();
  return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 administrators, nullptr, access, nullptr) == ERROR_SUCCESS;
}

std::optional<std::filesystem::path> Prepare(const std::filesystem::path& directory,
                                             PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::CreateDirectoryW(directory.c_str(), &attributes) != 0) return directory;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      Record(directory, "cannot be made: error " + std::to_string(error));
      return std::nullopt;
    }
    if (IsPlainDirectory(directory) && TakeOver(directory, descriptor)) return directory;
    std::filesystem::path aside = directory;
    aside +=
        L".untrusted-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    if (::MoveFileExW(directory.c_str(), aside.c_str(), 0) == 0) {
      Record(directory, "is not the service's own and cannot be set aside: error " +
                            std::to_string(::GetLastError()));
      return std::nullopt;
    }
    Record(directory, "is not the service's own; set aside as " + PathText(aside));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> PrepareStateDirectory() {
  const auto programData = ProgramDataFolder();
  if (!programData) {
    WriteDebugLine("state directory: the ProgramData folder is unknown");
    return std::nullopt;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(kStateDirectoryAccess, SDDL_REVISION_1,
                                                             &descriptor, nullptr) == 0) {
    WriteDebugLine("state directory: its access list cannot be built: error " +
                   std::to_string(::GetLastError()));
    return std::nullopt;
  }
  auto directory = Prepare(*programData / L"zeqTrelvis", descriptor);
  ::LocalFree(descriptor);
  return directory;
}

bool HoldStateDirectory(const std::filesystem::path& directory) {
  const std::filesystem::path lock = directory / L"lock";
  // Shared with nobody and left open: the hold ends with the process.
  const HANDLE file = ::CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return true;
  Record(directory, "is held by another process: error " + std::to_string(::GetLastError()));
  return false;
}

}  // namespace trelvis
