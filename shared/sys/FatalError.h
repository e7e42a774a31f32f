// The one way a program stops on a failure it cannot go on from: a titled report, then exit.
#pragma once
#include <functional>
#include <string>

namespace sys {

// Shows (or prints) a titled message; title and text are the game's text (Windows-1252).
// The engine prints to stderr in UTF-8; the client installs one that shows a message box
// when a display is there. Tests install their own.
using FatalReporter = std::function<void(const std::string& title, const std::string& text)>;

// Replaces the reporter; returns the previous one. An empty function restores stderr.
FatalReporter SetFatalReporter(FatalReporter reporter);

// Reports through the current reporter, then ends the process with `exitCode` (never 0).
[[noreturn]] void Fatal(const std::string& title, const std::string& text, int exitCode = 1);

// Reports without ending the process (for callers that decide themselves how to stop).
void Report(const std::string& title, const std::string& text);

}  // namespace sys
