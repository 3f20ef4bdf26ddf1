/*
 * Converts UTF-16 text to UTF-8 and writes it to standard output or standard error, flushing after
 * each text.
 */
#include "common/console_output.h"

#include <cstdio>
#include <string>

#include "common/text.h"

namespace trelvis {
namespace {

void Write(std::FILE* stream, std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  // Written by length, so the text may hold zeros; no line end is added.
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteStdout(std::u16string_view text) { Write(stdout, text); }

void WriteStderr(std::u16string_view text) { Write(stderr, text); }

}  // namespace trelvis
