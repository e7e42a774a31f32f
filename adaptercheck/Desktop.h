// What the check needs of the desktop: Yes/No message boxes and opening a web page.
#pragma once
#include <string>
#include <sys/types.h>

#include "GraphicsAdapterCheck.h"

namespace adaptercheck {

// Environment variable for installations without anyone to click: when it is "1", every
// question is answered No without a message box (the question is written to standard
// output instead), so the check never waits for a click. No never opens a page; the
// unsupported-adapter question answered No stops the installation with exit code 2.
inline constexpr const char* kAssumeNoVariable = "PIXELSENTRY_ASSUME_NO";

// A Yes/No message box through SDL (Return answers Yes, Escape or closing the box No).
// Unavailable when SDL cannot show a box, e.g. without a display.
Answer AskWithMessageBox(const std::string& title, const std::string& text);

// Answers No after writing the question to standard output.
Answer AnswerNo(const std::string& title, const std::string& text);

// Starts `program url` (found on PATH when `program` has no slash) without waiting for it.
// False when it could not be started. With `child`, the caller gets the process id and
// must wait for it.
bool OpenPageWith(const std::string& program, const std::string& url, pid_t* child = nullptr);

// Opens the page with xdg-open; a failure is reported on standard error.
void OpenPageInBrowser(const std::string& url);

}  // namespace adaptercheck
