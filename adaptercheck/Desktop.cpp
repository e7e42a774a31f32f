#include "Desktop.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace adaptercheck {

Answer AskWithMessageBox(const std::string& title, const std::string& text) {
  enum { kNo = 0, kYes = 1 };
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = nullptr;
  box.title = title.c_str();
  box.message = text.c_str();
  box.numbuttons = 2;
  box.buttons = buttons;
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) {
    std::fprintf(stderr, "Pixelsentry: cannot show a message box: %s\n", SDL_GetError());
    return Answer::Unavailable;
  }
  // Closing the box without a button counts as No: nothing was agreed to.
  return pressed == kYes ? Answer::Yes : Answer::No;
}

Answer AnswerNo(const std::string& title, const std::string& text) {
  std::printf("%s\n%s\nAnswered No (%s=1).\n", title.c_str(), text.c_str(), kAssumeNoVariable);
  std::fflush(stdout);
  return Answer::No;
}

bool OpenPageWith(const std::string& program, const std::string& url, pid_t* child) {
  std::string programArg = program;
  std::string urlArg = url;
  char* argv[] = {programArg.data(), urlArg.data(), nullptr};
  pid_t pid = 0;
  int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    errno = error;
    return false;
  }
  if (child) *child = pid;
  return true;
}

void OpenPageInBrowser(const std::string& url) {
  // The opener is not waited for: some fall back to running the browser in the
  // foreground, and the installer must not wait for the browser to close.
  if (!OpenPageWith("xdg-open", url))
    std::fprintf(stderr, "Pixelsentry: cannot start xdg-open for %s: %s\n", url.c_str(),
                 std::strerror(errno));
}

}  // namespace adaptercheck
