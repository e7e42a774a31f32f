#include "sys/FatalError.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "sys/Text1252.h"

namespace sys {
namespace {

// Reports are the game's text (Windows-1252); a terminal and a log reader expect UTF-8, so
// they are turned into it here, where they leave the program, and nowhere before.
void PrintToStderr(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", Utf8FromWindows1252(title).c_str(), Utf8FromWindows1252(text).c_str());
  std::fflush(stderr);
}

FatalReporter& CurrentReporter() {
  static FatalReporter reporter = PrintToStderr;
  return reporter;
}

}  // namespace

FatalReporter SetFatalReporter(FatalReporter reporter) {
  if (!reporter) reporter = PrintToStderr;
  return std::exchange(CurrentReporter(), std::move(reporter));
}

void Report(const std::string& title, const std::string& text) { CurrentReporter()(title, text); }

void Fatal(const std::string& title, const std::string& text, int exitCode) {
  Report(title, text);
  std::fflush(nullptr);
  std::exit(exitCode == 0 ? 1 : exitCode);
}

}  // namespace sys
