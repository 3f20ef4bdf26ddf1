// The state directory on Windows: %ProgramData%\zeqTrelvis with a protected
// access list for SYSTEM and Administrators only, taken over when it exists.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "routing/journal_file.h"
#include "routing/state_directory.h"

namespace trelvis {
namespace {

// The directory's access list in SDDL, with its protection flag.
std::wstring AccessListText(const std::filesystem::path& directory) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL access = nullptr;
  if (::GetNamedSecurityInfoW(directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"(unreadable)";
  }
  LPWSTR text = nullptr;
  std::wstring result = L"(no text)";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

// Wine keeps no security descriptor on files: it reads one back from the
// Unix mode.
bool KeepsFileSecurity() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

TEST(StateDirectoryWinTest, ProgramDataFolderOfSystemAndAdministratorsIsTakenOverAgain) {
  const auto first = PrepareStateDirectory();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), L"zeqTrelvis");
  EXPECT_EQ(first->parent_path().filename(), L"ProgramData");
  const auto again = PrepareStateDirectory();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);

  JournalFile file(*again);
  ASSERT_TRUE(file.Replace("first\n"));
  ASSERT_TRUE(file.Replace("second\n"));
  EXPECT_EQ(file.Read(100), "second\n");
  file.Remove();

  // Under Wine the location and the take-over are all there is to see.
  if (!KeepsFileSecurity()) return;
  const std::wstring access = AccessListText(*again);
  EXPECT_NE(access.find(L"D:P"), std::wstring::npos) << std::string(access.begin(), access.end());
  EXPECT_NE(access.find(L";;;SY)"), std::wstring::npos);
  EXPECT_NE(access.find(L";;;BA)"), std::wstring::npos);
  EXPECT_EQ(access.find(L";;;BU)"), std::wstring::npos);
  EXPECT_EQ(access.find(L";;;WD)"), std::wstring::npos);
}

}  // namespace
}  // namespace trelvis
