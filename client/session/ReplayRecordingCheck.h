// Whether the engine a launch starts records its game as a replay. The engine reads
// configuration.ini itself and says on its own error output only when its replay file cannot
// be made, so the player is told here: asked to record, an engine makes its replay file in
// the replays folder before it reports itself loaded, so a launch after which no new replay
// file is there recorded nothing.
#pragma once
#include <set>
#include <string>

class ReplayRecordingCheck {
 public:
  // Before the engine starts: notes whether configuration.ini in `dataFolder` asks for
  // recording (as the engine reads it: LogGameReplayData exactly 1) and the replay files
  // there now. An empty folder checks nothing.
  void Start(const std::string& dataFolder);
  // After the engine reported itself loaded: empty when no recording was asked or a new
  // replay file is there; otherwise the text for the player, with the reason when the
  // replays folder shows it. The check ends either way.
  std::string Finish();

  // The replays folder of a per-user data folder.
  static std::string ReplaysFolder(const std::string& dataFolder) { return dataFolder + "/replays"; }

 private:
  static std::set<std::string> ReplayFiles(const std::string& folder);

  bool checking_ = false;
  std::string folder_;
  std::set<std::string> before_;
};
