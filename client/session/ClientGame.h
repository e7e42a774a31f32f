// The client's view of one game: the file it was opened from, the game clock, the local
// player state and the game's own skin. (The map, units and the engine's updates come with
// the client game object's own issue.)
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/GameFilesDescription.h"
#include "session/LocalPlayerState.h"

// Shows "Error Loading Scenario" with the text and ends the program with exit code 1.
[[noreturn]] void ShowScenarioError(const std::string& text);

class ClientGame {
 public:
  using TimeSource = std::function<uint32_t()>;

  // Opens a scenario (".tsc"), saved state (magic "CSTS") or replay (".rrp", then the
  // scenario it names) with the engine's readers. Null with `error` set (the text
  // ShowScenarioError shows) when it cannot be read.
  static std::unique_ptr<ClientGame> Open(const std::string& path, bool campaign, bool network, std::string& error);
  // Opens the file or ends the program through ShowScenarioError.
  static std::unique_ptr<ClientGame> OpenOrExit(const std::string& path, bool campaign, bool network);
  // The level editor's new, empty level.
  static std::unique_ptr<ClientGame> CreateEmptyLevel();

  const std::string& FilePath() const { return path_; }
  const GameFilesDescription& Files() const { return files_; }
  bool IsReplay() const { return replay_; }
  bool IsEmptyLevel() const { return emptyLevel_; }
  bool IsCampaign() const { return campaign_; }
  bool IsNetwork() const { return network_; }
  // A saved state's campaign and level indexes (65535: none, and for other files).
  uint16_t SavedCampaign() const { return savedCampaign_; }
  uint16_t SavedLevel() const { return savedLevel_; }
  // The skin the game screen uses unless CustomSkinFile names another.
  const std::string& SkinFile() const { return skinFile_; }
  LocalPlayerState& LocalPlayer() { return localPlayer_; }

  // --- Clock. Game time runs at rate x scale / 2 from the start time; "now" is the frozen
  // time while paused.
  void SetTimeSource(TimeSource now) { now_ = std::move(now); }
  uint32_t Now() const { return now_(); }
  double GetClockTime() const { return GetClockTime(Now()); }
  double GetClockTime(uint32_t nowMs) const;
  // Bank the time so far, then change the rate or scale. Values that are not finite are ignored.
  void SetClockRate(float rate) { SetClockRate(rate, Now()); }
  void SetClockRate(float rate, uint32_t nowMs);
  void SetClockScale(double scale) { SetClockScale(scale, Now()); }
  void SetClockScale(double scale, uint32_t nowMs);
  // Start and frozen time := now, frame clock := the clock's value. In the level editor the
  // clock runs; outside it the caller connects to the engine.
  void StartClocks(bool editor);
  void SetPaused(bool paused, uint32_t nowMs);

  uint32_t clockStartMs = 0;
  uint32_t bankedElapsedMs = 0;
  double bankedGameTime = 0.0;  // kept whole: truncating it would step the clock back
  bool paused = true;
  uint32_t frozenMs = 0;
  int32_t multiplier = 1;
  float rate = 1.0f;
  double scale = 2.0;  // with the factor 0.5, one game millisecond per millisecond
  double frameClock = 0.0;

 private:
  ClientGame() = default;

  std::string path_;
  GameFilesDescription files_;
  bool replay_ = false;
  bool emptyLevel_ = false;
  bool campaign_ = false;
  bool network_ = false;
  uint16_t savedCampaign_ = 0xFFFF;
  uint16_t savedLevel_ = 0xFFFF;
  std::string skinFile_ = "skins/game.skn";
  LocalPlayerState localPlayer_;
  TimeSource now_;
};
