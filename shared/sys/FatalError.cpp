#include "sys/FatalError.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sys {
namespace {

void PrintToStderr(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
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
