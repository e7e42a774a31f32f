// The engine's game: construction, clock, pause and the main-loop pass.
#include "host/EngineGame.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "host/EngineServer.h"
#include "host/SaveFileNames.h"
#include "sys/Clock.h"
#include "sys/FatalError.h"
#include "sys/Files.h"
#include "sys/Folders.h"

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The first five bytes of a file; shorter (or empty) when it is shorter or cannot be read.
std::string ReadMagic(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[5] = {};
  in.read(bytes, 5);
  return std::string(bytes, static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
}

bool HasMagic(const std::string& magic, const char (&expected)[5]) {
  return magic.size() == 5 && std::memcmp(magic.data(), expected, 5) == 0;
}

}  // namespace

EngineGame::EngineGame(const EngineCommandLine& line, const Configuration& configuration, EngineClock clock,
                       ExitFunction exit)
    : exit_(exit ? std::move(exit) : ExitFunction([](int code) { std::exit(code); })), clock_(std::move(clock)) {
  link_.SetExitFunction(exit_);
  clientPort_ = line.clientPort;
  if (!link_.Start(clientPort_, keys_)) return;  // an injected exit returned

  campaignIndex_ = static_cast<uint16_t>(line.campaignIndex);
  levelIndex_ = static_cast<uint16_t>(line.levelIndex);
  scenarioPath_ = line.scenarioPath;
  profileName_ = line.profileName;
  dataFolder_ = configuration.userDataFolder;
  restart_ = line.restart;
  fogOfWar_ = line.campaignIndex != -1 || configuration.EnableFogOfWar;

  playerInformationPeriod_ = PlayerInformationPeriodMs(configuration.PlayerInfoUpdateRate);
  nextPlayerInformationTime_ = 0;
  clock_.SetTimeRate(configuration.DefaultGlobalTimeRate);
  joinedMask_ = 0;
  humanPlayerMask_ = line.playerMask & 0x7FFF;
  networkGame_ = line.IsNetworkGame();
  randomSeed_ = configuration.AIDebugging != 0 ? static_cast<uint32_t>(configuration.AIDebugging) : sys::MonotonicMs();

  link_.SendProgress(ProgressKeysMade);
  if (!link_.IsOpen() && clientPort_ != 0) return;  // the client went away (injected exit returned)

  if (!OpenFile(scenarioPath_, configuration)) return;
  BuildUpdaters();

  EngineServerSetup setup;
  setup.port = line.enginePort;
  setup.playerCount = static_cast<int>(game_->playerCount);
  setup.description = &game_->files;
  setup.keys = keys_;
  setup.sendBufferSize = configuration.SendBufferSize;
  setup.networkGame = networkGame_;
  if (!OpenEngineServer(server_, setup)) {
    Fail(1);
    return;
  }
  link_.SendProgress(ProgressServerOpen);
  if (!savedBytes_.empty() && !ReadSavedState()) return;

  rosterMask_ = humanPlayerMask_;
  if (configuration.LogGameReplayData) {
    ReplayHeader header;
    header.scenarioPath = game_->files.path;
    header.randomSeed = randomSeed_;
    header.humanPlayerMask = humanPlayerMask_;
    // A file that cannot be created leaves the game unrecorded; the game itself goes on.
    recording_.Create(dataFolder_, StartDateText(LocalNow()), displayName_, header);
  }

  link_.SendProgress(ProgressLoaded);
  if (clientPort_ != 0) link_.SendKeyBlock(keys_, static_cast<int>(game_->playerCount));
  ready_ = clientPort_ == 0 || link_.IsOpen();
}

void EngineGame::Fail(int exitCode) {
  ready_ = false;
  link_.Close();
  exit_(exitCode);
}

bool EngineGame::OpenFile(const std::string& path, const Configuration& configuration) {
  std::string entryPath = path;
  const std::string magic = ReadMagic(path);
  if (HasMagic(magic, kReplayMagic)) {
    ReplayFile replay;
    std::string error;
    if (!LoadReplay(path, replay, error)) {
      Fail(1);
      return false;
    }
    randomSeed_ = replay.header.randomSeed;
    humanPlayerMask_ = replay.header.humanPlayerMask & 0x7FFF;
    keys_ = {};
    playback_.emplace(std::move(replay.records));
    entryPath = replay.header.scenarioPath;
    if (HasMagic(ReadMagic(entryPath), kReplayMagic) || HasMagic(ReadMagic(entryPath), kSavedStateMagic)) {
      Fail(1);  // a replay names a scenario, never another replay or a saved state
      return false;
    }
  }

  GameFilesDescription savedFiles;
  const bool savedState = HasMagic(magic, kSavedStateMagic);
  if (savedState) {
    std::string error;
    if (!sys::ReadWholeFile(path, savedBytes_) || !ReadSavedStateHead(savedBytes_, path, savedFiles, error)) {
      Fail(1);
      return false;
    }
  }

  LoadOptions options;
  options.playerMask = static_cast<uint16_t>(humanPlayerMask_ | (networkGame_ ? 0x8000u : 0u));
  options.configuration = LoaderConfiguration::From(configuration);
  options.progress = [this](uint16_t word) { link_.SendProgress(word); };
  LoadResult result = savedState ? LoadGame(savedFiles, options) : LoadGameFromEntryFile(entryPath, options);
  if (!result.Loaded()) {
    if (result.outcome == LoadResult::Outcome::MissingTileSet)
      sys::Report(LoadResult::kMessageTitle, LoadResult::kMissingTileSetText);
    Fail(result.ExitCode());
    return false;
  }
  game_ = std::move(result.game);
  clock_.clockRate = static_cast<int32_t>(std::min<uint32_t>(game_->clockRate, INT32_MAX));
  displayName_ = GameDisplayName(game_->files.path.empty() ? entryPath : game_->files.path);
  return true;
}

void EngineGame::BuildUpdaters() {
  tables_.types = game_->types.get();
  tables_.map = game_->tileMap.get();
  tables_.scripts = game_->scripts.get();
  tables_.newObjectMarkTicks = static_cast<double>(game_->settings.newObjectMarkingTime) *
                               static_cast<double>(game_->settings.ticksPerSecond);
  std::vector<sim::Updater*> players(game_->playerCount, nullptr);
  for (const UpdaterPlacement& placement : game_->updaters) {
    auto updater = std::make_unique<sim::Updater>(*game_->world, tables_, nullptr, placement.speed);
    updater->JumpTo(placement.tick);
    updater->SetSpeedFactor(placement.speedFactor);
    updater->SetRunning(placement.runningCount);
    if (placement.resync) updater->SetResync();
    sim::Updater& added = updaters_.Add(std::move(updater));
    switch (placement.role) {
      case UpdaterPlacement::Role::Present: present_ = &added; break;
      case UpdaterPlacement::Role::Extra: extra_.push_back(&added); break;
      case UpdaterPlacement::Role::Player:
        if (placement.index < players.size()) players[placement.index] = &added;
        break;
    }
  }
  if (present_ == nullptr) present_ = &updaters_.At(0);
  for (const ViewStart& view : game_->views) {
    if (view.player >= tables_.followed.size()) continue;
    const sim::Updater* own = view.player < players.size() ? players[view.player] : nullptr;
    tables_.followed[view.player] = view.followsPresentUpdater || own == nullptr ? present_ : own;
  }
  updaters_.OrderUpdaters();
}

// The rest of a saved state, once the world stands: the world's own parts go into it, the
// present and extra updaters take their ticks and factors, the clock resumes from the saved
// elapsed time. Anything the reader refuses ends the engine with exit code 1.
bool EngineGame::ReadSavedState() {
  SavedGameState state;
  std::string error;
  const bool read = ReadSavedStateBody(savedBytes_, game_->extraUpdaterCount, *game_->world, state, error,
                                       [this] { link_.SendProgress(ProgressSavedStateHeads); });
  savedBytes_.clear();
  savedBytes_.shrink_to_fit();
  if (!read) {
    Fail(1);
    return false;
  }
  campaignIndex_ = state.campaignIndex;
  levelIndex_ = state.levelIndex;
  randomSeed_ = state.randomSeed;
  auto place = [](sim::Updater& updater, const SavedUpdater& saved) {
    updater.JumpTo(saved.tick);
    updater.SetSpeedFactor(saved.speedFactor);
    for (size_t e = 0; e < saved.entries.size() && e < updater.PlayerEntries().size(); ++e)
      updater.PlayerEntry(static_cast<uint32_t>(e)) = saved.entries[e];
  };
  place(*present_, state.present);
  for (size_t k = 0; k < extra_.size() && k < state.extraUpdaters.size(); ++k) place(*extra_[k], state.extraUpdaters[k]);
  updaters_.OrderUpdaters();
  clock_.clockBase = state.elapsedMs;
  saved_ = std::move(state);
  return true;
}

// --- clock and pause

void EngineGame::StartClock() {
  updaters_.AdvanceAll(0);
  updaters_.OrderUpdaters();
  updaters_.StepAll();
  clock_.Start();
  waitingForPlayers_ = true;
}

void EngineGame::Pause() { clock_.Pause(); }

void EngineGame::Unpause() { clock_.Unpause(); }

// --- the pass

void EngineGame::Pass() {
  ++passes_;
  FrameStep();
  const uint32_t due = clock_.Pass();

  const TimeoutState& timeouts = game_->timeouts;
  if (timeouts.inProgress != 0) {
    SendPlayerInformation();
    return;
  }

  updaters_.AdvanceAll(due);
  updaters_.OrderUpdaters();
  updaters_.StepAll();
  MoveTimelineWindow();
  SweepExtraUpdaters();

  const uint32_t elapsed = clock_.Elapsed();
  if (elapsed > nextPlayerInformationTime_) {
    nextPlayerInformationTime_ = elapsed + playerInformationPeriod_;
    SendPlayerInformation();
  }
  SendWorldUpdates(due);
  ServeAutosave();
}

void EngineGame::FrameStep() {
  if (clientPort_ != 0) link_.ReceiveAndDiscard();
  ServerMessage message;
  for (int event; (event = server_.Poll(message)) != MessageServer::Nothing;) TakeServerEvent(event, message);

  // A game with human players stays paused until every one of them has joined.
  if (waitingForPlayers_ && (joinedMask_ & humanPlayerMask_) == humanPlayerMask_) {
    waitingForPlayers_ = false;
    if (clock_.paused) Unpause();
  }
}

void EngineGame::TakeServerEvent(int event, const ServerMessage& message) {
  if (message.player < 0 || message.player >= static_cast<int>(game_->playerCount)) return;
  const uint16_t bit = static_cast<uint16_t>(1u << message.player);
  if (playback_ && ReplayPlayback::IgnoresLive(static_cast<uint8_t>(event), message.kind)) return;

  ReplayRecord record;
  record.tick = clock_.presentTick;
  record.event = static_cast<uint8_t>(event);
  record.kind = message.kind;
  record.player = static_cast<uint8_t>(message.player);
  switch (event) {
    case MessageServer::Joined: {
      // A player counts as joined with or without a name, so an empty name can never keep
      // a game waiting for ever.
      joinedMask_ |= bit;
      const int slot = server_.SlotOfPlayer(message.player);
      if (slot >= 0) {
        const std::string& name = server_.Slot(slot).name;
        record.data.assign(name.begin(), name.end());
      }
      break;
    }
    case MessageServer::Left: joinedMask_ &= static_cast<uint16_t>(~bit); break;
    case MessageServer::Message:
      record.data.assign(message.data.begin(), message.data.end());
      HandleGameMessage(message);
      break;
    default: return;
  }
  if (recording_.IsOpen()) recording_.Append(record);
}

void EngineGame::HandleGameMessage(const ServerMessage&) {
  // Command batches, pause requests, time travel and view messages are taken in here by the
  // client views; until they exist a message only goes into the replay.
}

void EngineGame::MoveTimelineWindow() {
  sim::WorldTimeline& world = *game_->world;
  const double target = present_->TargetTick();
  const double horizon = world.Horizon();
  const uint32_t oldStart = world.Start();
  if (!(target - horizon > static_cast<double>(oldStart))) return;
  const uint32_t newStart = static_cast<uint32_t>(target - horizon);
  world.SetStart(newStart);

  const uint64_t window = world.Window();
  if (newStart > window + 1 && newStart > uint64_t{lastTrimStart_} + window) {
    world.TrimHistory(static_cast<uint32_t>(newStart - window - 1));
    lastTrimStart_ = newStart;
  }

  const uint32_t period = world.Period();
  if (period == 0) return;
  auto histories = world.PlayerHistories();
  if (newStart - oldStart >= period) {
    // The window moved a whole period: every sample begins again.
    for (sim::PlayerHistory& history : histories)
      for (sim::HistorySample& sample : history.samples) sample = sim::HistorySample{};
    return;
  }
  for (uint32_t t = oldStart; t < newStart; ++t) {
    if (!HistorySampleBegins(t, period)) continue;
    const uint32_t index = HistorySampleIndex(t, period);
    for (sim::PlayerHistory& history : histories) history.samples[index] = sim::HistorySample{};
  }
}

void EngineGame::SweepExtraUpdaters() {
  const sim::WorldTimeline& world = *game_->world;
  const uint64_t end = uint64_t{world.Start()} + world.Period();
  for (sim::Updater* updater : extra_)
    if (updater->TargetTick() >= end) updater->JumpTo(world.Start());
}

void EngineGame::SendPlayerInformation() {
  // Call point: the player information message to every view.
}

void EngineGame::SendWorldUpdates(uint32_t /*dueTicks*/) {
  // Call point: per view in player order, its world update, then its energy for the due
  // ticks; then views following another updater that caught up return to the present
  // updater, and pending script jumps are served.
}

std::string EngineGame::AutosavePath(const std::tm& local) const {
  if (!profileName_) return {};
  return AutosaveFileName(dataFolder_, StartDateText(local), displayName_, *profileName_);
}

void EngineGame::ServeAutosave() {
  if (!autosaveRequested_) return;
  autosaveRequested_ = false;
  // Without a profile name the request is dropped. Writing the state itself needs the
  // views' saved fields; the file name is settled here.
  lastAutosavePath_ = AutosavePath(LocalNow());
}

// --- the program

int EngineMain(int argc, const char* const* argv) {
  // The configuration first: a missing user data folder is reported whatever the arguments.
  Configuration configuration = Configuration::Read();
  EngineCommandLine line = EngineCommandLine::FromArguments(argc, argv);
  if (line.outcome != EngineCommandLine::Outcome::Run) return 0;
  if (line.seed != 0) configuration.AIDebugging = line.seed;

  const std::string startFolder = sys::CurrentDirectory();
  static EngineGame* game = new EngineGame(line, configuration);  // lives until the process ends
  if (!startFolder.empty() && ::chdir(startFolder.c_str()) != 0) {
    // The loader reads files by their full names; a failed restore changes nothing it needs.
  }
  game->StartClock();
  if (line.playerMask != 0) game->Pause();
  for (;;) game->Pass();
}
