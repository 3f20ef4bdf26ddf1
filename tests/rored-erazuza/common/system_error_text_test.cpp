/*
 * Checks that the UTF-8 form of a system error message equals the UTF-16 form converted, and that
 * it is the message for the given code.
 */
#include "common/system_error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/text.h"

namespace trelvis {
namespace {

// 2 means "file not found" on both targets: ENOENT and ERROR_FILE_NOT_FOUND.
constexpr std::int32_t kFileNotFound = 2;

TEST(SystemErrorTextTest, Utf8TextIsTheSystemTextConverted) {
  const std::u16string text = SystemErrorText(kFileNotFound);
  const std::string utf8 = SystemErrorTextUtf8(kFileNotFound);
  EXPECT_EQ(utf8, Utf16ToUtf8(text));
  // Lower-cased because systems capitalise the message differently; only the word "file" is
  // expected in it.
  std::string lower = utf8;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(lower.find("file"), std::string::npos) << utf8;
}

}  // namespace
}  // namespace trelvis
