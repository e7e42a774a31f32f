#include "session/SaveWatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sys/Text1252.h"

bool SaveWatch::FileStamp::operator==(const FileStamp& other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec && size == other.size;
}

SaveWatch::FileStamp SaveWatch::StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.modified = info.st_mtim;
  stamp.size = info.st_size;
  return stamp;
}

void SaveWatch::Start(const std::string& path) {
  watching_ = true;
  refused_ = false;
  engineStopped_ = false;
  path_ = path;
  message_.clear();
  clockStarted_ = false;
  before_ = StampOf(path);
  // The engine runs as the same user on the same machine: a folder this program may not
  // write to, it may not write to either.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return;  // the engine makes missing folders
  if (!S_ISDIR(info.st_mode)) {
    refused_ = true;
    message_ = "The game was not saved: " + sys::TextFromFileName(folder) + " is not a folder.";
  } else if (access(folder.c_str(), W_OK) != 0) {
    refused_ = true;
    message_ = "The game was not saved: the folder " + sys::TextFromFileName(folder) + " cannot be written to (" +
               std::strerror(errno) + ").";
  }
}

SaveWatch::Outcome SaveWatch::Check(uint32_t nowMs) {
  if (!watching_) return Outcome::None;
  if (refused_) {
    watching_ = false;
    return Outcome::Failed;
  }
  const FileStamp now = StampOf(path_);
  if (now.exists && !(now == before_)) {
    watching_ = false;
    message_ = "Game saved: " + sys::TextFromFileName(std::filesystem::path(path_).filename().string());
    return Outcome::Saved;
  }
  if (engineStopped_) {
    watching_ = false;
    message_ = "The game was not saved: the game's engine stopped before it wrote " +
               sys::TextFromFileName(std::filesystem::path(path_).filename().string()) + ".";
    return Outcome::Failed;
  }
  if (!clockStarted_) {
    clockStarted_ = true;
    startMs_ = nowMs;
  }
  if (nowMs - startMs_ >= kDeadlineMs) {
    watching_ = false;
    message_ = "The game was not saved: " + sys::TextFromFileName(path_) +
               " was not written (is the disk full, or the folder not writable?).";
    return Outcome::Failed;
  }
  return Outcome::Waiting;
}
