// Whether a save the engine was asked for has landed. The engine answers no save request,
// but it writes a saved state whole under a temporary name and then renames it into place:
// the file at the asked path turning up, or being replaced, means the save is there.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

class SaveWatch {
 public:
  // How long a save may take before it counts as not written.
  static constexpr uint32_t kDeadlineMs = 10000;

  enum class Outcome { None, Waiting, Saved, Failed };

  // Starts watching `path`, noting what is there now. A folder that exists and cannot be
  // written to fails at once (the next Check reports it).
  void Start(const std::string& path);
  // One look at the file: Saved or Failed once (the watch then ends), Waiting meanwhile,
  // None when nothing is watched. The deadline runs from the first look, so that one clock
  // (the caller's) measures it.
  Outcome Check(uint32_t nowMs);
  // The engine asked for the save has ended: a save not there by the next look never comes,
  // and the player is told so at once instead of when the deadline runs out.
  void EngineStopped() { engineStopped_ = watching_; }
  bool Watching() const { return watching_; }
  const std::string& Path() const { return path_; }
  // The text for the player after Saved or Failed.
  const std::string& Message() const { return message_; }

 private:
  struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool operator==(const FileStamp& other) const;
  };
  static FileStamp StampOf(const std::string& path);

  bool watching_ = false;
  bool refused_ = false;
  bool engineStopped_ = false;
  std::string path_;
  std::string message_;
  FileStamp before_;
  bool clockStarted_ = false;
  uint32_t startMs_ = 0;
};
