// The engine's game: construction, clock, pause and the main-loop pass.
#include "host/EngineGame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/EngineServer.h"
#include "host/FileText.h"
#include "host/GameUpdaters.h"
#include "host/SaveFileNames.h"
#include "net/MessageHeader.h"
#include "sys/Clock.h"
#include "sys/FatalError.h"
#include "sys/Files.h"

namespace {

constexpr char kNotRecordedTitle[] = "Replay Not Recorded";
constexpr char kNotSavedTitle[] = "Game Not Saved";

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

// Copies the whole open file `from` to `to`, which must not exist yet; nothing is left at
// `to` when the copy fails.
bool CopyOpenFile(int from, const std::string& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return false;
  std::vector<char> buffer(size_t{1} << 16);
  off_t at = 0;
  bool copied = from >= 0;
  while (copied) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < got;) {
      const ssize_t wrote = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) copied = false;
      else done += wrote;
    }
    at += got;
  }
  if (::close(out) != 0) copied = false;
  if (!copied) ::unlink(to.c_str());
  return copied;
}

}  // namespace

EngineGame::EngineGame(const EngineCommandLine& line, const Configuration& configuration, EngineClock clock,
                       ExitFunction exit)
    : exit_(exit ? std::move(exit) : ExitFunction([](int code) { std::exit(code); })), clock_(std::move(clock)) {
  // The game ends when its client goes or a script ends it: the replay keeps who left then.
  link_.SetExitFunction([this](int code) { HostLeft(code); });
  clientPort_ = line.clientPort;
  if (!link_.Start(clientPort_, keys_)) return;  // an injected exit returned

  campaignIndex_ = static_cast<uint16_t>(line.campaignIndex);
  levelIndex_ = static_cast<uint16_t>(line.levelIndex);
  scenarioPath_ = line.scenarioPath;
  profileName_ = line.profileName;
  dataFolder_ = configuration.userDataFolder;
  restart_ = line.restart;
  fogOfWar_ = line.campaignIndex != -1 || configuration.EnableFogOfWar;
  displayCommandsInPast_ = configuration.DisplayPlayerCommandsInPast;
  displayCommandsInPastOnMap_ = configuration.DisplayPlayerCommandsInPastOnMap;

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
  scriptHost_ = std::make_unique<EngineScriptHost>(clock_, [this](int code) { EndGame(code); });
  scriptHost_->closeServer = [this] { server_.Close(); };
  hooks_ = std::make_unique<GameHooks>(*game_, configuration, randomSeed_, *scriptHost_, &updaters_);
  hooks_->State().replaying = playback_.has_value();
  // Scripts reach the players' views through these; a jump is served by the main loop.
  scriptHost_->jumpView = [this](uint32_t player, uint32_t tick) {
    if (player < views_.size()) views_[player].pendingJump = tick & 0x0FFFFFFFu;
  };
  scriptHost_->setViewTimeRate = [this](uint32_t player, double rate) {
    if (player < views_.size()) views_[player].SetTimeRate(ViewState(), rate);
  };
  scriptHost_->removePlayer = [this](uint32_t player) { RemovePlayer(player); };
  // The script world has checked the player, its view's tick and the unit's visibility.
  scriptHost_->showUnit = [this](uint32_t player, uint32_t object, bool second) {
    if (player >= views_.size()) return;
    const sim::Updater* followed = views_[player].followed != nullptr ? views_[player].followed : present_;
    std::array<uint8_t, 2> payload{};
    ByteWriter(payload.data(), payload.size()).U16(static_cast<uint16_t>(object));
    server_.SendToSlot(static_cast<int>(player), second ? client_kind::kShowUnitSecond : client_kind::kShowUnit,
                       payload, followed->TargetTick());
  };
  // Said texts gather in the player's text batch until the end of the script's run.
  const auto bytesOf = [](std::string_view text) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  scriptHost_->appendText = [this, bytesOf](uint32_t player, uint16_t leadWord, std::string_view text) {
    if (player < views_.size()) views_[player].AppendText(leadWord, bytesOf(text));
  };
  scriptHost_->startText = [this, bytesOf](uint32_t player, std::string_view text) {
    if (player < views_.size()) views_[player].StartText(ViewState(), bytesOf(text));
  };
  scriptHost_->flushText = [this](uint32_t player) {
    if (player < views_.size()) views_[player].FlushText(ViewState());
  };
  scriptHost_->sendToAll = [this] { server_.SendToAll(client_kind::kScriptSignal, {}); };
  scriptHost_->timeRateChanged = [this](float) { SendTimeRate(-1); };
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
  if (savedFile_ != nullptr) {
    if (!ReadSavedState()) return;
    // A saved game belongs to the campaign its file names, whichever one the launch named (a
    // new run of the client names none): a campaign level keeps the campaign's fog of war.
    fogOfWar_ = recordedFogOfWar_.value_or(campaignIndex_ != 0xFFFF || configuration.EnableFogOfWar);
    tables_.fogOfWar = fogOfWar_;
  }

  rosterMask_ = humanPlayerMask_;
  if (configuration.LogGameReplayData) {
    ReplayHeader header;
    header.scenarioPath = game_->files.path;
    header.randomSeed = randomSeed_;
    header.humanPlayerMask = humanPlayerMask_;
    // A file that cannot be created leaves the game unrecorded, which is said; the game
    // itself goes on.
    // A copy of the saved state finds the scenario's files from anywhere only when it names
    // them from the root, as every save the engine writes does; one that names them
    // beside itself is not copied.
    const std::string& settings = game_->files.entries[GameFilesDescription::ScenarioSettingsFile].name;
    if (savedFile_ != nullptr && !settings.empty() && settings[0] == '/') {
      const SavedStateSource& start = *savedFile_;
      recording_.Create(dataFolder_, StartDateText(LocalNow()), displayName_, header,
                        [&start](const std::string& copyPath) { return CopyOpenFile(start.Descriptor(), copyPath); });
    } else if (recording_.Create(dataFolder_, StartDateText(LocalNow()), displayName_, header) && savedFile_ == nullptr) {
      KeepLevelIndex(recording_.Path(), header.scenarioPath);
    }
    if (!recording_.IsOpen()) sys::Report(kNotRecordedTitle, "This game is not recorded as a replay: " + recording_.Error());
  }
  // A campaign's fog, or one a replay recorded, goes into this game's replay too.
  if (recording_.IsOpen() && (campaignIndex_ != 0xFFFF || recordedFogOfWar_))
    recording_.Append(ReplayRecord{0, kReplayEventFogOfWar, 0, 0, {static_cast<uint8_t>(fogOfWar_ ? 1 : 0)}});
  savedFile_.reset();

  link_.SendLoaded(keys_, static_cast<int>(game_->playerCount));
  ready_ = clientPort_ == 0 || link_.IsOpen();
}

void EngineGame::Fail(int exitCode) {
  ready_ = false;
  link_.Close();
  exit_(exitCode);
}

bool EngineGame::OpenFile(const std::string& path, const Configuration& configuration) {
  std::string entryPath = path;
  std::string magic = ReadMagic(path);
  // The file a saved state is read from: the path itself, or the one a replay names.
  std::string savedPath = path;
  if (HasMagic(magic, kReplayMagic)) {
    ReplayFile replay;
    std::string error;
    if (!LoadReplay(path, replay, error)) {
      Fail(1);
      return false;
    }
    // The recorded fog of war, which the game is built with in place of the launch's.
    std::erase_if(replay.records, [this](const ReplayRecord& record) {
      if (record.event != kReplayEventFogOfWar) return false;
      if (!record.data.empty()) recordedFogOfWar_ = record.data[0] != 0;
      return true;
    });
    if (recordedFogOfWar_) fogOfWar_ = *recordedFogOfWar_;
    randomSeed_ = replay.header.randomSeed;
    humanPlayerMask_ = replay.header.humanPlayerMask & 0x7FFF;
    keys_ = {};
    playback_.emplace(std::move(replay.records));
    entryPath = replay.header.scenarioPath;
    // A replay names the scenario or the saved state its game was opened from, never
    // another replay.
    const std::string replayed = ReadMagic(entryPath);
    if (HasMagic(replayed, kReplayMagic)) {
      Fail(1);
      return false;
    }
    if (HasMagic(replayed, kSavedStateMagic)) {
      magic = replayed;
      savedPath = entryPath;
    } else if (const std::string changed = LevelChangedSince(path, entryPath); !changed.empty()) {
      // The recorded orders were given on another board: played on this one they would show
      // a game nobody played.
      sys::Report(LoadResult::kMessageTitle, filetext::WithPath(path, changed));
      Fail(1);
      return false;
    }
  }

  GameFilesDescription savedFiles;
  const bool savedState = HasMagic(magic, kSavedStateMagic);
  if (savedState) {
    std::string error;
    savedFile_ = std::make_unique<SavedStateSource>(savedPath);
    if (!ReadSavedStateHeadFromFile(*savedFile_, savedFiles, error)) {
      savedFile_.reset();
      Fail(1);
      return false;
    }
  }

  LoadOptions options;
  options.playerMask = static_cast<uint16_t>(humanPlayerMask_ | (networkGame_ ? 0x8000u : 0u));
  options.configuration = LoaderConfiguration::From(configuration);
  options.progress = [this](uint16_t word) { link_.SendProgress(word); };
  if (savedState) options.fileFolder = SavedStateFileFolder(savedFiles);
  LoadResult result = savedState ? LoadGame(savedFiles, options) : LoadGameFromEntryFile(entryPath, options);
  if (!result.Loaded()) {
    if (result.outcome == LoadResult::Outcome::MissingTileSet)
      sys::Report(LoadResult::kMessageTitle, LoadResult::kMissingTileSetText);
    Fail(result.ExitCode());
    return false;
  }
  game_ = std::move(result.game);
  // Saved states name the files absolutely from here, wherever they are written.
  std::error_code error;
  const std::filesystem::path folder = savedState ? *options.fileFolder : GameFileFolder(game_->files);
  fileFolder_ = std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : folder, error).string();
  clock_.clockRate = static_cast<int32_t>(std::min<uint32_t>(game_->clockRate, INT32_MAX));
  displayName_ = playback_ ? ReplayDisplayName(path)
                           : GameDisplayName(game_->files.path.empty() ? entryPath : game_->files.path);
  return true;
}

void EngineGame::BuildUpdaters() {
  GameUpdaterOptions options;
  options.fogOfWar = fogOfWar_;
  tables_ = MakeGameTables(*game_, options, &visibleUnits_);
  std::vector<sim::Updater*> players(game_->playerCount, nullptr);
  for (const UpdaterPlacement& placement : game_->updaters) {
    sim::Updater& added = updaters_.Add(MakePlacedUpdater(*game_->world, tables_, hooks_->Hooks(), placement));
    switch (placement.role) {
      case UpdaterPlacement::Role::Present: present_ = &added; break;
      case UpdaterPlacement::Role::Extra: extra_.push_back(&added); break;
      case UpdaterPlacement::Role::Player:
        if (placement.index < players.size()) players[placement.index] = &added;
        break;
    }
  }
  if (present_ == nullptr) present_ = &updaters_.At(0);
  playerUpdaters_ = players;
  views_.assign(game_->playerCount, ClientView());
  for (const ViewStart& view : game_->views) {
    if (view.player >= tables_.followed.size() || view.player >= views_.size()) continue;
    sim::Updater* own = view.player < players.size() ? players[view.player] : nullptr;
    sim::Updater* follow = view.followsPresentUpdater || own == nullptr ? present_ : own;
    tables_.followed[view.player] = follow;
    views_[view.player] = ClientView(view, follow);
  }
  for (size_t i = 0; i < views_.size(); ++i)
    if (views_[i].player < 0) views_[i].player = static_cast<int32_t>(i);

  const ScenarioSettings& settings = game_->settings;
  viewGame_.server = &server_;
  viewGame_.world = game_->world.get();
  viewGame_.tables = &tables_;
  viewGame_.present = present_;
  viewGame_.playerUpdaters = playerUpdaters_;
  viewGame_.extra = extra_;
  viewGame_.views = &views_;
  viewGame_.types = game_->types.get();
  viewGame_.energy = game_->energy;
  viewGame_.horizon = settings.horizon;
  viewGame_.headerValue10 = settings.headerValue10;
  viewGame_.ticksPerSecond = settings.ticksPerSecond;
  viewGame_.environmentValue = settings.environmentValue;
  viewGame_.markTicks = tables_.newObjectMarkTicks;
  viewGame_.jumpCooldown = game_->jumpCooldown;
  viewGame_.displayCommandsInPast = displayCommandsInPast_;
  viewGame_.displayCommandsInPastOnMap = displayCommandsInPastOnMap_;
  viewGame_.playback = playback_.has_value();
  updaters_.OrderUpdaters();
}

// The rest of a saved state, once the world stands: the world's own parts go into it, the
// present and extra updaters take their ticks and factors, the clock resumes from the saved
// elapsed time. Anything the reader refuses ends the engine with exit code 1.
bool EngineGame::ReadSavedState() {
  SavedGameState state;
  std::string error;
  const bool read = ReadSavedStateFile(*savedFile_, game_->extraUpdaterCount, *game_->world, state, error,
                                       [this] { link_.SendProgress(ProgressSavedStateHeads); });
  const std::string path = savedFile_->Path();
  // The file stays open until the replay has its own copy of the very bytes read here.
  // The storage the saved versions replaced is not needed again.
  game_->world->Pool().ReleaseSpare();
  if (!read) {
    // The log says why; the client that started the engine finds the same from the file.
    sys::Report(LoadResult::kMessageTitle, filetext::WithPath(path, error));
    Fail(1);
    return false;
  }
  campaignIndex_ = state.campaignIndex;
  levelIndex_ = state.levelIndex;
  randomSeed_ = state.randomSeed;
  hooks_->State().randomSeed = randomSeed_;
  hooks_->RestoreVariables(state.scriptVariables);
  auto place = [](sim::Updater& updater, const SavedUpdater& saved) {
    updater.JumpTo(saved.tick);
    updater.SetSpeedFactor(saved.speedFactor);
    for (size_t e = 0; e < saved.entries.size() && e < updater.PlayerEntries().size(); ++e)
      updater.PlayerEntry(static_cast<uint32_t>(e)) = saved.entries[e];
  };
  if (restart_) {
    RestartFromScenario();
  } else {
    place(*present_, state.present);
    for (size_t k = 0; k < extra_.size() && k < state.extraUpdaters.size(); ++k) place(*extra_[k], state.extraUpdaters[k]);
    clock_.clockBase = state.elapsedMs;
  }
  updaters_.OrderUpdaters();
  for (size_t i = 0; i < views_.size() && i < state.views.size(); ++i) {
    ClientView& view = views_[i];
    const SavedView& saved = state.views[i];
    view.bookmarks = saved.bookmarks;
    view.inGame = saved.inGame;
    view.name = saved.name.substr(0, 63);
    view.energy = saved.energy;
    view.energySpent = saved.energySpent;
    if (!restart_ && i < state.playerUpdaters.size()) {
      const SavedUpdater& own = state.playerUpdaters[i];
      ViewGame& game = ViewState();
      view.SetTimeRate(game, own.speedFactor);
      // Back to the moment the player was viewing, not the window's start before it.
      if (own.tick != present_->TargetTick()) view.PlaceAtSavedTick(game, own.tick);
    }
  }
  saved_ = std::move(state);
  return true;
}

// A saved state opened with the restart option: only its command chains are kept. The
// clock and the timeline begin at 0, every other object is rebuilt from the scenario, and
// the recorded commands are played again from the scenario's start.
void EngineGame::RestartFromScenario() {
  sim::WorldTimeline& world = *game_->world;
  clock_.clockBase = 0;
  world.SetStart(0);
  for (sim::PlayerHistory& history : world.PlayerHistories())
    for (sim::HistorySample& sample : history.samples) sample = sim::HistorySample{};
  for (size_t u = 0; u < updaters_.Size(); ++u) {
    sim::Updater& updater = updaters_.At(u);
    updater.ClearPlayerEntries();
    updater.SetResync();  // the chains under it were replaced
  }
  // The updaters keep their own ticks (not the saved ones), held inside the timeline.
  present_->JumpTo(present_->TargetTick());
  for (sim::Updater* extra : extra_) extra->JumpTo(extra->TargetTick());

  // Everything after the command objects goes back to the pool, unit numbers included.
  const uint32_t mark = world.HighWaterMark();
  for (uint32_t object = game_->playerCount + 1; object < mark; ++object) world.FreeObject(object);
  CreatePlayerStateObjects(world, game_->settings, game_->updaterFactor);
  CreateWorldObject(world, game_->settings, *game_->types, game_->updaterFactor);
  game_->unitObjects =
      CreateInitialObjects(world, game_->initialObjects, *game_->types, *game_->tileMap, game_->updaterFactor);
}

// --- clock and pause

void EngineGame::StartClock() {
  updaters_.AdvanceAll(0);
  updaters_.OrderUpdaters();
  updaters_.StepAll();
  clock_.Start();
  waitingForPlayers_ = true;
}

EngineGame::~EngineGame() { RecordDepartures(); }

void EngineGame::EndGame(int code) {
  RecordDepartures();
  exit_(code);
}

void EngineGame::HostLeft(int code) {
  RecordDepartures();
  for (int slot = 0; slot < server_.SlotCount(); ++slot)
    if (server_.Slot(slot).state != SlotFree) server_.Kick(slot, kHostLeftText);
  exit_(code);
}

void EngineGame::RecordDepartures() {
  if (!recording_.IsOpen()) return;
  // Each player still joined leaves at the present tick: the playback knows the game's end.
  for (uint32_t player = 0; player < 15; ++player) {
    if (((joinedMask_ >> player) & 1) == 0) continue;
    ReplayRecord record;
    record.tick = clock_.presentTick;
    record.event = kReplayEventLeft;
    record.player = static_cast<uint8_t>(player);
    recording_.Append(record);
  }
  recording_.Close();
}

void EngineGame::Pause() {
  clock_.Pause();
  const TimeoutState& t = game_->timeouts;
  const std::array<uint8_t, 3> payload{1, t.pausingPlayer, t.inProgress};
  server_.SendToAll(client_kind::kPauseState, payload);
}

void EngineGame::Unpause() {
  if (waitingForPlayers_) return;
  clock_.Unpause();
  const std::array<uint8_t, 1> payload{0};
  server_.SendToAll(client_kind::kPauseState, payload);
  for (ClientView& view : views_) view.sendFull = true;
  game_->timeouts.pausingPlayer = 255;
  game_->timeouts.inProgress = 0;
}

ViewGame& EngineGame::ViewState() {
  const TimeoutState& t = game_->timeouts;
  viewGame_.presentTick = clock_.presentTick;
  viewGame_.paused = clock_.paused;
  viewGame_.pausingPlayer = t.pausingPlayer;
  viewGame_.timeoutInProgress = t.inProgress != 0;
  viewGame_.timeoutStartMs = t.startMs;
  viewGame_.timeoutDurationMs = t.durationMs;
  viewGame_.nowMs = clock_.Now();
  viewGame_.rosterMask = rosterMask_;
  return viewGame_;
}

void EngineGame::RemovePlayer(uint32_t player) {
  if (player >= views_.size() || !views_[player].inGame) return;
  ClientView& view = views_[player];
  ViewGame& game = ViewState();
  view.SetTimeRate(game, 1.0);
  view.JumpToTick(game, present_->TargetTick(), false);
  view.inGame = false;
  const std::array<uint8_t, 1> payload{static_cast<uint8_t>(player)};
  server_.SendToAll(client_kind::kPlayerRemoved, payload);
}

std::string EngineGame::ProfilesFolder() const {
  return dataFolder_.empty() ? std::string() : dataFolder_ + "/profiles";
}

// --- the pass

void EngineGame::Pass() {
  ++passes_;
  FrameStep();
  const uint32_t due = clock_.Pass();

  TimeoutState& timeouts = game_->timeouts;
  if (timeouts.accumulationInterval != 0 && clock_.ClockTick() >= timeouts.nextAccumulationTick) {
    timeouts.nextAccumulationTick += timeouts.accumulationInterval;
    for (ClientView& view : views_)
      if (view.timeoutsLeft < static_cast<int16_t>(timeouts.maximumReserve)) ++view.timeoutsLeft;
  }
  if (timeouts.inProgress != 0) {
    SendPlayerInformation();
    // The timeout ends by itself; the game stays paused until somebody unpauses it.
    if (clock_.Now() - timeouts.startMs > timeouts.durationMs) timeouts.inProgress = 0;
    return;
  }

  hooks_->State().joinedMask = joinedMask_;
  // The players still in the game: resignations and removals clear their bits.
  uint16_t inGame = 0;
  for (const ClientView& view : views_)
    if (view.inGame && view.player >= 0 && view.player < 15) inGame = static_cast<uint16_t>(inGame | (1u << view.player));
  hooks_->State().inGameMask = inGame;
  updaters_.AdvanceAll(due);
  updaters_.OrderUpdaters();
  updaters_.StepAll();
  MoveTimelineWindow();
  SweepExtraUpdaters();

  // Fast views that caught up with the present go back to the present updater.
  ViewGame& game = ViewState();
  for (ClientView& view : views_) {
    sim::Updater* u = view.followed;
    if (u == nullptr || u == present_ || u->SpeedFactor() <= 1.0) continue;
    if (u->TargetTick() >= present_->TargetTick() && u->AdvanceStart() < present_->AdvanceStart()) {
      view.Follow(game, present_);
      view.SendUpdaterSpeed(game);
    }
  }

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
  // A game without human players has nobody to wait for.
  if (waitingForPlayers_ && humanPlayerMask_ == 0 && !playback_) waitingForPlayers_ = false;
  // A playback launched for a watcher starts paused and waits for the watcher: its records
  // wait too. Fed at once, the recorded unpause of tick 0 would come while the game still
  // waits for its player, be dropped, and leave the playback paused for good.
  if (playback_ && !(waitingForPlayers_ && clock_.paused)) {
    // Recorded messages come back in at the ticks they were recorded at.
    for (const ReplayRecord* due; (due = playback_->TakeDue(clock_.presentTick)) != nullptr;) {
      const ReplayRecord& record = *due;
      ServerMessage replayed;
      replayed.player = record.player;
      replayed.kind = record.kind;
      replayed.data = record.data;
      TakeServerEvent(record.event, replayed, true);
    }
    // Every record played: the recorded game ended here (its players leaving are its last
    // records), or its recording was cut here (an engine that died wrote no leaving) and
    // nothing of the game is known past it. Either way the playback stops with it instead of
    // running on for ever without its players.
    if (!playbackEnded_ && playback_->Finished() && playback_->NextIndex() > 0) {
      playbackEnded_ = true;
      // Paused by nobody, even where the watcher had paused: the watcher's client tells the
      // end by that.
      game_->timeouts.pausingPlayer = 255;
      game_->timeouts.inProgress = 0;
      Pause();
    }
  }
}

void EngineGame::TakeServerEvent(int event, const ServerMessage& message, bool replayed) {
  if (message.player < 0 || message.player >= static_cast<int>(game_->playerCount)) return;
  const uint16_t bit = static_cast<uint16_t>(1u << message.player);
  if (!replayed && playback_ && ReplayPlayback::IgnoresLive(static_cast<uint8_t>(event), message.kind)) return;

  ReplayRecord record;
  record.tick = clock_.presentTick;
  record.event = static_cast<uint8_t>(event);
  record.kind = message.kind;
  record.player = static_cast<uint8_t>(message.player);
  switch (event) {
    case MessageServer::Joined: {
      // The name: a replayed join's recorded one, else the joined connection's.
      const int slot = server_.SlotOfPlayer(message.player);
      std::optional<std::string> name;
      if (replayed)
        name = std::string(message.data.begin(), message.data.end());
      else if (slot >= 0)
        name = server_.Slot(slot).name;
      if (name) record.data.assign(name->begin(), name->end());
      if (recording_.IsOpen()) recording_.Append(record);
      HandleJoin(message.player, name, replayed);
      return;
    }
    case MessageServer::Left:
      joinedMask_ &= static_cast<uint16_t>(~bit);
      if (recording_.IsOpen()) recording_.Append(record);
      SendRoster(false);
      // A pause belongs to the player who took it. Once that player has gone the others are
      // not held until its timeout runs out (while it runs none of them may end it): the game
      // goes on. A recorded leave never ends a playback's pause, which is the watcher's own.
      if (!replayed && clock_.paused && game_->timeouts.pausingPlayer == message.player) Unpause();
      return;
    case MessageServer::Message:
      record.data.assign(message.data.begin(), message.data.end());
      if (recording_.IsOpen()) recording_.Append(record);
      // A recorded save request saved its game when it was made; played back it would write
      // over that file (or over one saved since under its name) with nobody asking.
      if (replayed && message.kind == kSaveRequestKind) return;
      HandleGameMessage(message);
      return;
    default: return;
  }
}

void EngineGame::SendRoster(bool full) {
  std::vector<uint8_t> payload;
  ByteWriter out(payload);
  out.U16(joinedMask_);
  if (full) {
    for (uint32_t n = 0; n < 15 && n < views_.size(); ++n) {
      if (((joinedMask_ >> n) & 1) == 0) continue;
      const std::string name = views_[n].name.substr(0, 63);
      out.U8(static_cast<uint8_t>(n)).U8(static_cast<uint8_t>(name.size()));
      out.Raw(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    }
  }
  server_.SendToAll(client_kind::kRoster, payload);
}

void EngineGame::SendTimeRate(int player) {
  std::array<uint8_t, 4> payload{};
  ByteWriter(payload.data(), payload.size()).F32(clock_.TimeRate());
  if (player < 0)
    server_.SendToAll(client_kind::kTimeRate, payload);
  else
    server_.SendToSlot(player, client_kind::kTimeRate, payload);
}

void EngineGame::SendPauseState(int player) {
  const std::array<uint8_t, 1> payload{0};
  server_.SendToSlot(player, client_kind::kPauseState, payload);
}

void EngineGame::HandleJoin(int player, const std::optional<std::string>& name, bool replayed) {
  ClientView& view = views_[static_cast<size_t>(player)];
  ViewGame& game = ViewState();
  if (view.followed != nullptr) {
    if (waitingForPlayers_) view.followed->RefreshDerivedState();
    view.followed->SetMerged();
  }
  view.lastSentTick = ClientView::kNothingSent;
  view.sendFull = true;
  auto histories = game_->world->PlayerHistories();
  if (static_cast<size_t>(player) < histories.size())
    for (sim::HistorySample& sample : histories[static_cast<size_t>(player)].samples) sample.changed = 1;
  view.SendPlayerInformation(game);
  view.SendUpdaterSpeed(game);
  view.SendWorldUpdate(game);
  clock_.UpdateClock(clock_.TimeRate(), 1.0);
  // The joiner's clock runs at the game's rate, not at its own default.
  SendTimeRate(player);

  const bool live = !replayed;
  if (!(playback_ && live)) {
    if (name) view.name = name->substr(0, 63);
    // A player counts as joined with or without a name, so an empty name can never keep a
    // game waiting for ever.
    joinedMask_ |= static_cast<uint16_t>(1u << player);
  }
  SendRoster(true);
  if (!live) return;
  // Every player of the scenario already out of the game is told to the joiner, which heard
  // none of those removals: a player joining a loaded game, or again after losing its link,
  // would list them as still playing. The joiner's own removal, as in a game saved after it
  // had lost, keeps its client from taking the game's end, which the scenario's script signals
  // once one side is left, for a victory of its own.
  for (size_t p = 0; p < views_.size() && p < game_->settings.players.size(); ++p) {
    if (views_[p].inGame || game_->settings.players[p].present == 0) continue;
    const std::array<uint8_t, 1> payload{static_cast<uint8_t>(p)};
    server_.SendToSlot(player, client_kind::kPlayerRemoved, payload);
  }
  if (waitingForPlayers_) {
    if ((joinedMask_ & humanPlayerMask_) != humanPlayerMask_ && !playback_) return;
    waitingForPlayers_ = false;
    if (networkGame_ && clock_.paused) Unpause();
  }
  if (!clock_.paused) SendPauseState(player);
}

void EngineGame::HandleGameMessage(const ServerMessage& message) {
  const int sender = message.player;
  ClientView& view = views_[static_cast<size_t>(sender)];
  ViewGame& game = ViewState();
  const std::span<const uint8_t> data = message.data;
  TimeoutState& timeouts = game_->timeouts;
  switch (message.kind) {
    case 16:
      if (view.inGame && commandLock_ == 0) view.ApplyCommandBatch(game, data);
      break;
    case 32: {
      if (data.size() < 2 || data[0] >= views_.size()) break;
      views_[data[0]].AppendEvent(game, static_cast<uint8_t>(sender), data.subspan(1));
      break;
    }
    case 33:
      for (ClientView& other : views_) other.AppendEvent(game, static_cast<uint8_t>(sender), data);
      break;
    case 37:
      if (!clock_.paused || playbackEnded_) break;
      if (timeouts.inProgress != 0 && timeouts.pausingPlayer != sender) break;
      Unpause();
      break;
    case 38:
      if (clock_.paused) break;
      timeouts.pausingPlayer = static_cast<uint8_t>(sender);
      timeouts.startMs = clock_.Now();
      if (view.timeoutsLeft > 0) {
        timeouts.inProgress = 1;
        --view.timeoutsLeft;
      }
      Pause();
      break;
    case 40: {
      if (!clock_.paused || data.empty()) break;
      const std::string path = SaveRequestPath(data, ProfilesFolder());
      if (!path.empty()) WriteState(path);
      break;
    }
    case 41: {
      if (!view.inGame) break;
      view.inGame = false;
      view.SetTimeRate(game, 1.0);
      view.JumpToTick(game, present_->TargetTick(), false);
      const std::array<uint8_t, 1> payload{static_cast<uint8_t>(sender)};
      server_.SendToAll(client_kind::kPlayerResigned, payload);
      break;
    }
    case 71: {
      const bool allowed = playback_.has_value() || game_->playerCount == 1 || std::popcount(humanPlayerMask_) == 1;
      if (!allowed || data.size() < 4) break;
      ByteReader in(data);
      const float rate = in.F32();
      if (!std::isfinite(rate) || rate < 0.0f) break;
      if (!clock_.UpdateClock(rate, 1.0)) break;
      SendTimeRate(-1);
      break;
    }
    default: break;
  }
}

void EngineGame::MoveTimelineWindow() {
  sim::WorldTimeline& world = *game_->world;
  const uint32_t oldStart = world.Start();
  const uint32_t newStart = TimelineStartAfter(oldStart, present_->TargetTick(), world.Horizon());
  if (newStart == oldStart) return;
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
  ViewGame& game = ViewState();
  for (ClientView& view : views_) view.SendPlayerInformation(game);
}

void EngineGame::SendWorldUpdates(uint32_t dueTicks) {
  ViewGame& game = ViewState();
  for (ClientView& view : views_) {
    // A view that jumped hears where it went at once, with its cooldown, and one whose
    // command set a bookmark or paid energy sees it at once: the periodic player information
    // waits on the game's clock, which stands still while the game is paused.
    const bool jumped = view.jumped;
    view.SendWorldUpdate(game);
    view.AccountEnergy(game, dueTicks);
    if (jumped || view.informationChanged) view.SendPlayerInformation(game);
  }
  for (ClientView& view : views_) {
    if (view.pendingJump == ClientView::kNoPendingJump) continue;
    const uint32_t tick = view.pendingJump;
    view.pendingJump = ClientView::kNoPendingJump;
    view.JumpToTick(game, tick, true);
  }
}

std::string EngineGame::AutosavePath(const std::tm& local) const {
  if (!profileName_) return {};
  return AutosaveFileName(dataFolder_, StartDateText(local), displayName_, *profileName_);
}

void EngineGame::WriteState(const std::string& path) {
  SavedGameState state;
  state.campaignIndex = campaignIndex_;
  state.levelIndex = levelIndex_;
  state.randomSeed = randomSeed_;
  const uint32_t entries = game_->playerCount + 1;
  auto save = [entries](const sim::Updater& u) {
    SavedUpdater saved;
    saved.tick = u.TargetTick();
    saved.speedFactor = u.SpeedFactor();
    saved.entries.assign(u.PlayerEntries().begin(), u.PlayerEntries().begin() + std::min<size_t>(entries, u.PlayerEntries().size()));
    return saved;
  };
  state.present = save(*present_);
  for (size_t i = 0; i < views_.size(); ++i) {
    const ClientView& view = views_[i];
    state.playerUpdaters.push_back(save(view.followed != nullptr ? *view.followed : *present_));
    SavedView saved;
    saved.bookmarks = view.bookmarks;
    saved.inGame = view.inGame;
    saved.name = view.name;
    saved.energy = view.energy;
    saved.energySpent = view.energySpent;
    state.views.push_back(saved);
  }
  for (const sim::Updater* e : extra_) state.extraUpdaters.push_back(save(*e));
  // The scripts' variables go with the game: a level's script keeps in them what it has seen
  // (that the end was told, when each side last stood), and a loaded game goes on from there.
  const std::span<const int32_t> variables = ScriptVariables();
  std::copy_n(variables.begin(), std::min(variables.size(), state.scriptVariables.size()), state.scriptVariables.begin());
  state.elapsedMs = clock_.Elapsed();
  std::string error;
  sys::MakeDirectories(std::filesystem::path(path).parent_path().string());
  if (WriteSavedState(path, WithAbsoluteFileNames(game_->files, fileFolder_), state, *game_->world, error))
    lastSavePath_ = path;
  else
    sys::Report(kNotSavedTitle, filetext::WithPath(path, error));
}

void EngineGame::ServeAutosave() {
  if (scriptHost_ && scriptHost_->TakeAutosaveRequest()) autosaveRequested_ = true;
  if (!autosaveRequested_) return;
  autosaveRequested_ = false;
  // Without a profile name the request is dropped.
  lastAutosavePath_ = AutosavePath(LocalNow());
  if (!lastAutosavePath_.empty()) WriteState(lastAutosavePath_);
  else if (profileName_) sys::Report(kNotSavedTitle, "No autosave is written: the profile's name \"" + *profileName_ + "\" is too long for a file name");
}

// --- the program

int EngineMain(int argc, const char* const* argv) {
  // The configuration first: a missing user data folder is reported whatever the arguments.
  Configuration configuration = Configuration::Read();
  EngineCommandLine line = EngineCommandLine::FromArguments(argc, argv);
  if (line.outcome != EngineCommandLine::Outcome::Run) return 0;
  if (line.seed != 0) configuration.AIDebugging = line.seed;

  // Nothing in building the game changes the working folder, where the simulation logs go.
  static EngineGame* game = new EngineGame(line, configuration);  // lives until the process ends
  game->StartClock();
  if (line.playerMask != 0) game->Pause();
  for (;;) game->Pass();
}
