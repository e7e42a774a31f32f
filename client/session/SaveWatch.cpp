/*
 * Decides whether an engine save landed by comparing a stat snapshot of the target path, taken at
 * Start, with one taken at each Check. Start also checks the parent folder, so an unwritable
 * folder fails on the first Check. EngineStopped makes the next Check fail at once; otherwise
 * Check waits until kDeadlineMs after its own first call. Every Saved or Failed result clears
 * watching_, so later Checks return None until Start runs again.
 */
#include "session/SaveWatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "session/FolderCheck.h"
#include "sys/Text1252.h"

bool SaveWatch::FileStamp::operator==(const FileStamp& other) const {
  // Device and inode catch a rename that replaces the file even when its time and size are
  // unchanged; any differing field counts as a new file.
  return exists == other.exists && device == other.device && inode == other.inode &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec && size == other.size;
}

SaveWatch::FileStamp SaveWatch::StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  // A missing path, or anything but a regular file, gives a stamp with exists false, so a folder
  // at the path never counts as saved.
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
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const FolderCheck check = FolderCheck::Of(folder);
  // The engine makes missing folders.
  if (check.state == FolderCheck::State::NotAFolder || check.state == FolderCheck::State::NotWritable) {
    refused_ = true;
    message_ = "The game was not saved: " + check.Reason(folder);
  }
}

SaveWatch::Outcome SaveWatch::Check(uint32_t nowMs) {
  if (!watching_) return Outcome::None;
  if (refused_) {
    watching_ = false;
    return Outcome::Failed;
  }
  const FileStamp now = StampOf(path_);
  // Tested before the engine-stopped flag, so a save written just before the engine ended still
  // reports Saved.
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
  // The unsigned difference stays right across a wrap of the millisecond clock: a start of
  // 4294967000 and a now of 9704 give 296 + 9704 = 10000, which meets the deadline.
  if (nowMs - startMs_ >= kDeadlineMs) {
    watching_ = false;
    message_ = "The game was not saved: " + sys::TextFromFileName(path_) +
               " was not written (is the disk full, or the folder not writable?).";
    return Outcome::Failed;
  }
  return Outcome::Waiting;
}
