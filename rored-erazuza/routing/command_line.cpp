/*
 * Joins a program and its argument text into one command line, and splits such a line into
 * separate arguments in a single pass.
 */
#include "routing/command_line.h"

namespace trelvis {

std::u16string BuildCommandLine(std::u16string_view program, std::u16string_view arguments) {
  std::u16string line;
  // The three extra units are the two quotes and the space.
  line.reserve(program.size() + arguments.size() + 3);
  const bool quoted = !program.empty() && program.front() == u'"';
  if (!quoted) line += u'"';
  line += program;
  if (!quoted) line += u'"';
  line += u' ';
  line += arguments;
  return line;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
  std::vector<std::u16string> arguments;
  std::u16string current;
  bool inArgument = false;
  bool inQuotes = false;
  for (std::size_t i = 0; i < commandLine.size();) {
    const char16_t unit = commandLine[i];
    if ((unit == u' ' || unit == u'\t') && !inQuotes) {
      if (inArgument) arguments.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before reuse.
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    // Set before the unit is examined, so that a bare pair of quotes still yields an empty
    // argument.
    inArgument = true;
    if (unit == u'\\') {
      std::size_t backslashes = 0;
      while (i < commandLine.size() && commandLine[i] == u'\\') ++backslashes, ++i;
      if (i < commandLine.size() && commandLine[i] == u'"') {
        current.append(backslashes / 2, u'\\');
        // Three backslashes and a quote give one backslash and a literal quote; with two, the
        // quote is left for the next pass to toggle quoting.
        if (backslashes % 2 == 1) {
          current += u'"';
          ++i;
        }
      } else {
        current.append(backslashes, u'\\');
      }
    } else if (unit == u'"') {
      inQuotes = !inQuotes;
      ++i;
    } else {
      current += unit;
      ++i;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace trelvis
