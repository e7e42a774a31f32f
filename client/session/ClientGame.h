// The client's view of one game: the file it was opened from, the scenario's settings, the
// game clock, the local player state, and the per-frame pump of the engine's messages that
// hands each one to the owner of its data.
//
// Index: ClientGameOutlet (what the messages reach beyond the session: settings, console,
// panels, sound, the unit table); ClientGame (opening, clock, message pump, pause).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/ScenarioSettings.h"
#include "net/GameFilesDescription.h"
#include "session/LocalPlayerState.h"
#include "session/ParticleField.h"

class MessageClient;

// Where the engine's messages go beyond the session. The program connects it to the
// interface root, the panels, the sound system and the unit table; every operation does
// nothing by default.
// The menu gives a file that would not open one line: these keep it one line whatever the
// file's name or its damaged insides hold.
// A file's own name as the line shows it: no folders, control bytes as "?", and a name over
// 40 bytes cut to its first 37 and "..." (a name at the file system's length limit would
// push the reason off the line).
std::string ShownFileName(std::string_view path);
// A reason as the line shows it: line ends as blanks, other control bytes as "?", each word
// that names a path by its last part alone, and each word over 40 bytes (a name read from a
// damaged file) cut as a file name is.
std::string OneLineReason(std::string_view reason);

class ClientGameOutlet {
 public:
  virtual ~ClientGameOutlet() = default;
  virtual void SetSettingInt(uint16_t /*index*/, int32_t /*value*/) {}
  virtual void SetSettingFloat(uint16_t /*index*/, float /*value*/) {}
  virtual void SetSettingString(uint16_t /*index*/, std::string_view /*text*/) {}
  virtual int32_t SettingInt(uint16_t /*index*/) { return 0; }
  // Sets an existing named setting's text; nothing for a name no setting has.
  virtual void SetNamedSettingString(std::string_view /*name*/, std::string_view /*text*/) {}
  // One console line in the colour of `player` (255: a neutral colour).
  virtual void ConsoleLine(std::string_view /*text*/, uint8_t /*player*/) {}
  // Only when the unit-message window exists.
  virtual void AddUnitMessage(uint16_t /*value*/, std::string_view /*text*/) {}
  virtual bool MapContains(uint16_t x, uint16_t y) const { return x != 0xFFFF && y != 0xFFFF; }
  virtual void AddMapPing(uint8_t /*player*/, uint16_t /*x*/, uint16_t /*y*/) {}
  virtual void AddTimelinePing(uint8_t /*player*/, uint16_t /*x*/, uint16_t /*y*/) {}
  virtual void UpdateCommandButtons() {}
  virtual void SetSoundPitch(float /*pitch*/) {}
  virtual void StopUnitSounds() {}
  virtual void SaveCampaignProgress() {}
  // A world update (kinds 65-68) for the unit table: mode 0 for changes, 1 for a whole world.
  virtual void ApplyWorldUpdate(uint8_t /*kind*/, int /*mode*/, uint32_t /*tick*/,
                                std::span<const uint8_t> /*data*/, double /*frameClock*/) {}
  // After the frame's messages: the unit table's once-per-frame work (tree, fog, buttons).
  virtual void EndWorldFrame() {}
};

// Shows "Error Loading Scenario" with the text and ends the program with exit code 1.
[[noreturn]] void ShowScenarioError(const std::string& text);

class ClientGame {
 public:
  using TimeSource = std::function<uint32_t()>;

  // Opens a scenario (".tsc"), saved state (magic "CSTS") or replay (".rrp", then the
  // scenario it names) with the engine's readers. Null with `error` set (the text
  // ShowScenarioError shows) when it cannot be read: the kind of file that failed, then on a
  // second line "path: reason".
  // Outside the editor, each file the index names must match its check values (sum and
  // length); a file that differs is the scenario error naming that file.
  static std::unique_ptr<ClientGame> Open(const std::string& path, bool campaign, bool network, std::string& error,
                                          bool editor = false);
  // Loads what the game's files name beyond the scenario (the map, its tile set and the unit
  // models); false with the text to show. The program sets it once; none: nothing loaded.
  using WorldLoader = std::function<bool(ClientGame& game, std::string& error)>;
  static void SetWorldLoader(WorldLoader loader);
  // Opens the file or ends the program through ShowScenarioError.
  static std::unique_ptr<ClientGame> OpenOrExit(const std::string& path, bool campaign, bool network,
                                                bool editor = false);
  // Why the engine refuses the saved state that `path` is (or, for a replay, starts from),
  // read the way the engine reads it: its scenario's world loaded, then the whole saved
  // state into that world. The text names the file by its name and gives the reader's
  // reason. Empty when the file is no saved state, when its scenario does not load (opening
  // the game reports that), or when it reads.
  static std::string SavedStateRefusal(const std::string& path, uint16_t playerMask);
  // The level editor's new, empty level.
  static std::unique_ptr<ClientGame> CreateEmptyLevel();
  // The level editor's new level from its files' names (from the current folder, ".").
  static std::unique_ptr<ClientGame> CreateNewLevel(GameFilesDescription files);

  const std::string& FilePath() const { return path_; }
  const GameFilesDescription& Files() const { return files_; }
  // The folder the names inside the game's files resolve against (the scenario's, or the one
  // a saved state names); empty for the editor's new level.
  const std::string& Folder() const { return folder_; }
  bool IsReplay() const { return replay_; }
  // The engine has let the game run at least once since it was opened.
  bool HasRun() const { return hasRun_; }
  // A replay that the engine stopped at the recorded game's end: it takes no unpause.
  bool ReplayEnded() const { return replayEnded_; }
  bool IsEmptyLevel() const { return emptyLevel_; }
  bool IsCampaign() const { return campaign_; }
  bool IsNetwork() const { return network_; }
  // A saved state's campaign and level indexes (65535: none, and for other files).
  uint16_t SavedCampaign() const { return savedCampaign_; }
  uint16_t SavedLevel() const { return savedLevel_; }
  // A saved state opened outside a campaign counts as a campaign level when its campaign and
  // level lie inside the profile's campaigns (`levelCounts`: levels per campaign). True when
  // it does; the caller then makes them the profile's current campaign and level. A replay of
  // such a saved state never does.
  bool AdoptSavedCampaignLevel(const std::vector<size_t>& levelCounts);
  // The skin the game screen uses unless CustomSkinFile names another.
  const std::string& SkinFile() const { return skinFile_; }
  LocalPlayerState& LocalPlayer() { return localPlayer_; }
  const LocalPlayerState& LocalPlayer() const { return localPlayer_; }
  // The scenario's settings and the local player: the player state is built anew for its
  // players, the clock counts ticks (multiplier 2 x ticks per second, scale 1) and the
  // world updates' interval is the settings' window (in ticks); the particle field gets its
  // box and colours.
  void SetScenario(const ScenarioSettings& settings, uint32_t localPlayer);
  const ScenarioSettings& Scenario() const { return scenario_; }
  // The level editor writes its edits into the header.
  ScenarioSettings& EditableScenario() { return scenario_; }

  // --- The engine's messages
  // The link the messages come in on and the commands go out on (not owned; null: none).
  void SetEngine(MessageClient* engine);
  MessageClient* Engine() const { return engine_; }
  void SetOutlet(ClientGameOutlet* outlet) { outlet_ = outlet != nullptr ? outlet : &noOutlet_; }
  // Every message that waits is taken each frame, so the view keeps up with the engine at any
  // game speed: at the highest it sends a few thousand a second, and a fixed share per frame
  // falls further and further behind a slowly drawn window. Only a flood that lasts longer
  // than this is left for the next frame, so the window keeps answering.
  static constexpr uint32_t kMessageTimePerFrameMs = 40;
  // The per-frame pump: frame clock := the clock, then the messages until none waits or the
  // frame's time for them is over. A lost link is closed and reported once (settings 53, 54,
  // 205), the game's clock stops where the engine left it, and polling then stops.
  void Update();
  // One engine message (kind, header parameter, payload); a payload of a shape the engine
  // never sends is ignored.
  void HandleEngineMessage(uint8_t kind, uint32_t parameter, std::span<const uint8_t> data);
  void CloseEngineConnection();
  bool ConnectionLost() const { return connectionLost_; }
  // Whether the clock stands only because the link was lost (the game ran when it broke).
  bool ClockStoppedByLostLink() const { return stoppedByLostLink_; }
  // A running game's engine sends several messages a second; after this long without one
  // (a host whose machine or connection went away without closing the link, an engine that
  // hangs) the player is told (settings 53 and 54), and the note goes when messages come again.
  static constexpr uint32_t kEngineSilenceMs = 10000;
  static constexpr const char* kEngineSilentText =
      "No word from the game's engine for 10 seconds: its host may be gone";
  // Pausing stops the unit sounds; resuming moves the clock on past the pause. Settings 45
  // (paused) and 46 (paused by another player).
  void SetPauseState(bool pause, bool byOther, uint32_t player);
  // Asked when the engine's link closes, with the link's error text: the text that says why,
  // where the program knows better than the link (its own engine ended, or the host's engine
  // of a joined game is gone); empty keeps the link's error text.
  std::function<std::string(const std::string& linkError)> linkEndText;
  // Sees every message the pump takes, before it is handled (tests, recordings).
  std::function<void(uint8_t kind, uint32_t parameter, std::span<const uint8_t> data)> messageObserver;

  double speedFactor = 1.0;
  uint32_t lastEngineTick = 0;
  // The after-image: running, and its next frame only captures (a loaded game starts with
  // it off and a capture pending).
  bool firstUpdate66 = false;
  bool firstUpdate68 = true;
  uint32_t afterImageEnd = 0;
  uint32_t updateInterval = 0;
  uint32_t previous68Tick = 0xFFFFFFFFu;
  double tickDistance68 = 0.0;
  // The engine's record pool use from the last player block.
  float globalGameValue = 0.0f;
  // The first tick of the time line's window. The engine's player block does not carry it, so
  // it follows the engine's own rule from the block's present tick: once the present is more
  // than the horizon past the start, the start moves up to present - horizon; it never moves back.
  uint32_t timelineStart = 0;
  ParticleField particles;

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
  std::string folder_;
  GameFilesDescription files_;
  bool replay_ = false;
  bool replayEnded_ = false;
  bool hasRun_ = false;
  bool emptyLevel_ = false;
  bool campaign_ = false;
  bool network_ = false;
  uint16_t savedCampaign_ = 0xFFFF;
  uint16_t savedLevel_ = 0xFFFF;
  std::string skinFile_ = "skins/game.skn";
  LocalPlayerState localPlayer_;
  TimeSource now_;
  ScenarioSettings scenario_;
  MessageClient* engine_ = nullptr;
  ClientGameOutlet noOutlet_;
  ClientGameOutlet* outlet_ = &noOutlet_;
  bool connectionLost_ = false;
  bool stoppedByLostLink_ = false;
  // When the engine was last heard from (or the game last stood paused), and whether the
  // silence note is shown.
  std::optional<uint32_t> heardMs_;
  bool silenceShown_ = false;
  // The tick whose kind-66 and kind-68 bookkeeping ran (one update may come in many messages).
  std::optional<uint32_t> bookkept66Tick_;
  std::optional<uint32_t> bookkept68Tick_;
  // The tick of the last world update (kinds 65-68), none before the first.
  std::optional<uint32_t> previousUpdateTick_;
  // A fast view went from the past to the present by a speed report: by catching up, or for
  // want of energy. The next player block tells which.
  bool fastViewToThePresent_ = false;

  // A whole update (kind 68) at this tick shows the view moved in time: the first update, one
  // not after the previous update's tick (a jump back or a repeat), or one more than two
  // update intervals after it (a jump forward).
  bool ViewMovedInTime(uint32_t tick) const;
  // After the frame's messages: notes a running game's engine falling silent, and its return.
  void WatchEngineSilence(bool heard);
  void StopClockForLostLink();

  void ApplySpeedSettings();
  void ApplyPitch();
};
