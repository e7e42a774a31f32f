/*
 * Sorts a folder into one of four states using stat and then access, and keeps errno where a call
 * failed. It then turns that state into the end of a sentence that names the folder in the game's
 * text; a writable folder gives an empty reason.
 */
#include "session/FolderCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/Text1252.h"

FolderCheck FolderCheck::Of(const std::string& folder) {
  FolderCheck check;
  struct stat info {};
  // A failed stat counts as Missing whatever errno it left, and Reason prints that errno.
  if (stat(folder.c_str(), &info) != 0) {
    check.state = State::Missing;
    check.error = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    check.state = State::NotAFolder;
  } else if (access(folder.c_str(), W_OK) != 0) {
    check.state = State::NotWritable;
    check.error = errno;
  }
  return check;
}

std::string FolderCheck::Reason(const std::string& folder) const {
  const std::string shown = sys::TextFromFileName(folder);
  switch (state) {
    case State::Writable: return {};
    case State::Missing: return "the folder " + shown + " cannot be made (" + std::strerror(error) + ").";
    case State::NotAFolder: return shown + " is not a folder.";
    case State::NotWritable: return "the folder " + shown + " cannot be written to (" + std::strerror(error) + ").";
  }
  return {};
}
