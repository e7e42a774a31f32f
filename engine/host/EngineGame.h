// The engine's one game: the link back to the client, the player keys, the loaded world and
// its updaters, the message server, the clock, the replay being recorded or played back, and
// the main-loop pass that moves it all along.
//
// Index: EngineGameStart (what the command line hands the game); EngineGame (construction,
// clock, pause, the pass and its steps); EngineMain.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "host/ClientView.h"
#include "host/EngineClock.h"
#include "host/EngineCommandLine.h"
#include "host/EngineLink.h"
#include "host/EngineScriptHost.h"
#include "host/GameHooks.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "host/SavedStateFile.h"
#include "net/MessageServer.h"
#include "sim/Updater.h"

class EngineGame {
 public:
  // Ends the process; the default is std::exit. An injected function that returns leaves the
  // game not ready (Ready() false) and the constructor returns.
  using ExitFunction = std::function<void(int exitCode)>;

  // Builds the game from the command line: links back to the client and makes the keys,
  // opens the scenario or replay named by its magic, loads the world, opens the server
  // (loopback only unless a network game), starts the replay recording when configured and
  // sends the last progress word and the key block. Failures end with exit code 1 and
  // nothing more sent; a missing tile set is reported ("Error Loading Scenario") and ends
  // with exit code 0.
  EngineGame(const EngineCommandLine& line, const Configuration& configuration, EngineClock clock = EngineClock(),
             ExitFunction exit = {});
  ~EngineGame();
  EngineGame(const EngineGame&) = delete;
  EngineGame& operator=(const EngineGame&) = delete;

  bool Ready() const { return ready_; }

  // Advances and steps every updater once where it stands, takes the present tick from the
  // resumed elapsed time, starts the clock and waits for the human players.
  void StartClock();
  void Pause();
  void Unpause();
  bool Paused() const { return clock_.paused; }
  bool WaitingForPlayers() const { return waitingForPlayers_; }

  // One main-loop pass: frame step, clock (sleeping when no tick is due), updaters, the
  // timeline's window, extra updaters, the clients' updates, autosave.
  void Pass();

  // --- what the pass and the tests look at
  EngineClock& Clock() { return clock_; }
  const EngineClock& Clock() const { return clock_; }
  MessageServer& Server() { return server_; }
  const PlayerKeyTable& Keys() const { return keys_; }
  const LoadedGame& Game() const { return *game_; }
  sim::WorldTimeline& World() { return *game_->world; }
  sim::UpdaterSet& Updaters() { return updaters_; }
  sim::Updater& PresentUpdater() { return *present_; }
  // The machine that runs the units' scripts (null before the game is built).
  sim::ScriptMachine* UnitScriptMachine() { return hooks_ ? &hooks_->Scripts().Machine() : nullptr; }
  // The variables the game's scripts keep across their runs (empty before the game is built).
  std::span<const int32_t> ScriptVariables() const {
    return hooks_ ? std::span<const int32_t>(hooks_->State().variables) : std::span<const int32_t>();
  }
  const std::vector<sim::Updater*>& ExtraUpdaters() const { return extra_; }
  uint16_t JoinedMask() const { return joinedMask_; }
  uint16_t HumanPlayerMask() const { return humanPlayerMask_; }
  uint32_t RandomSeed() const { return randomSeed_; }
  uint32_t LastTrimStart() const { return lastTrimStart_; }
  const std::string& DisplayName() const { return displayName_; }
  bool Playback() const { return playback_.has_value(); }
  // The playback has come to the end of its recorded game and stays paused there.
  bool PlaybackEnded() const { return playbackEnded_; }
  // The saved state's player updaters and views, for the views to take over.
  const std::optional<SavedGameState>& SavedState() const { return saved_; }
  const ReplayWriter& Recording() const { return recording_; }
  uint64_t PassCount() const { return passes_; }
  std::vector<ClientView>& Views() { return views_; }
  // The game's state as the views see it, brought up to date.
  ViewGame& ViewState();
  const TimeoutState& Timeouts() const { return game_->timeouts; }
  uint32_t CommandLock() const { return commandLock_; }
  void SetCommandLock(uint32_t lock) { commandLock_ = lock; }
  // Takes one server event as the frame step does (the fuzz target feeds these).
  void Receive(int event, const ServerMessage& message) { TakeServerEvent(event, message); }
  // Removes a player from play (an AI script's order).
  void RemovePlayer(uint32_t player);
  // The per-user folder whose ".sts" files a save request may write.
  std::string ProfilesFolder() const;
  const std::string& LastSavePath() const { return lastSavePath_; }

  // Asked by an AI script; served at the end of the pass. The file name it would use.
  void RequestAutosave() { autosaveRequested_ = true; }
  std::string AutosavePath(const std::tm& local) const;
  const std::string& LastAutosavePath() const { return lastAutosavePath_; }

 private:
  void Fail(int exitCode);
  // Appends a leave of every joined player to the replay being recorded and closes it.
  void RecordDepartures();
  // The game ends (its client gone, or a script ending it): the departures, then the exit.
  void EndGame(int code);
  // The hosting client's link is gone: the players still connected are told the host left
  // and the game is over, instead of only losing their connection, then the game ends.
  void HostLeft(int code);
  bool OpenFile(const std::string& path, const Configuration& configuration);
  bool ReadSavedState();
  void RestartFromScenario();
  void BuildUpdaters();

  // Pass steps.
  void FrameStep();
  void TakeServerEvent(int event, const ServerMessage& message, bool replayed = false);
  void HandleGameMessage(const ServerMessage& message);
  void MoveTimelineWindow();
  void SweepExtraUpdaters();
  void SendPlayerInformation();
  void SendWorldUpdates(uint32_t dueTicks);
  // `name`: the joining connection's name, or a replayed join's recorded one; none when
  // neither is known.
  void HandleJoin(int player, const std::optional<std::string>& name, bool replayed);
  void SendRoster(bool full);
  void SendPauseState(int player);
  // Kind 72 with the clock's time rate, to one player (or to all when negative).
  void SendTimeRate(int player);
  void WriteState(const std::string& path);
  void ServeAutosave();

  ExitFunction exit_;
  bool ready_ = false;
  EngineClock clock_;
  EngineLink link_;
  uint16_t clientPort_ = 0;
  PlayerKeyTable keys_{};
  MessageServer server_;

  std::string scenarioPath_;
  // The absolute folder the game's relative file names were resolved against.
  std::string fileFolder_;
  std::string displayName_;
  std::optional<std::string> profileName_;
  std::string dataFolder_;
  uint16_t campaignIndex_ = 0xFFFF;
  uint16_t levelIndex_ = 0xFFFF;
  bool fogOfWar_ = true;
  // The fog of war a replay being played back recorded (none: the replay's game took the
  // configuration's).
  std::optional<bool> recordedFogOfWar_;
  bool restart_ = false;

  std::unique_ptr<LoadedGame> game_;
  // The hooks chain (custom actions wrapped by the AI scripts) and the script host; built
  // before the updaters and destroyed after them.
  std::unique_ptr<EngineScriptHost> scriptHost_;
  std::unique_ptr<GameHooks> hooks_;
  sim::VisibleUnitsCache visibleUnits_;
  sim::GameTables tables_;
  sim::UpdaterSet updaters_;
  sim::Updater* present_ = nullptr;
  std::vector<sim::Updater*> extra_;

  uint32_t randomSeed_ = 0;
  uint16_t humanPlayerMask_ = 0;
  uint16_t rosterMask_ = 0;
  uint16_t joinedMask_ = 0;
  bool networkGame_ = false;
  bool waitingForPlayers_ = false;

  uint32_t lastTrimStart_ = 0;
  uint32_t playerInformationPeriod_ = 1000;
  uint32_t nextPlayerInformationTime_ = 0;
  bool autosaveRequested_ = false;
  std::string lastAutosavePath_;
  uint64_t passes_ = 0;

  // A saved state being opened: its file, open from reading its head until its body is read,
  // then what the views take.
  std::unique_ptr<SavedStateSource> savedFile_;
  std::optional<SavedGameState> saved_;

  std::vector<sim::Updater*> playerUpdaters_;
  std::vector<ClientView> views_;
  ViewGame viewGame_;
  uint32_t commandLock_ = 0;
  bool displayCommandsInPast_ = false;
  bool displayCommandsInPastOnMap_ = false;
  std::string lastSavePath_;

  std::optional<ReplayPlayback> playback_;
  bool playbackEnded_ = false;
  ReplayWriter recording_;
};

// The program: reads the configuration, parses the joined arguments, builds the game,
// starts its clock (paused when it has human players) and runs passes for ever. Returns only
// for a command line without a quoted scenario path (exit code 0).
int EngineMain(int argc, const char* const* argv);
