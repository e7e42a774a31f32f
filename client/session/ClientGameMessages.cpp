// The client game's per-frame pump of the engine's messages: each payload is checked
// against the shape the engine writes, then handed to the owner of its data (the local
// player state, the unit table, panels and settings through the outlet).
//
// Index: SetScenario, SetEngine; Update and the lost link; HandleEngineMessage by kind;
// the speed settings; SetPauseState.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "bytes/ByteReader.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"

namespace {

// Setting numbers the engine's messages write.
namespace setting {
constexpr uint16_t kEngineMessageSeen = 2;
constexpr uint16_t kPaused = 45;
constexpr uint16_t kPausedByOther = 46;
constexpr uint16_t kTimeRate = 48;
// The local player resigned (kind 25 names it): the game is over for it, as a defeat.
constexpr uint16_t kResigned = 52;
constexpr uint16_t kConnectionLost = 53;
constexpr uint16_t kConnectionError = 54;
constexpr uint16_t kDefeat = 56;
constexpr uint16_t kScriptSignal = 57;
constexpr uint16_t kConnected = 205;
constexpr uint16_t kHostLeft = 221;
constexpr uint16_t kReplayNote = 212;
constexpr uint16_t kFaster = 272;
constexpr uint16_t kSlower = 273;
constexpr uint16_t kStopped = 274;
constexpr uint16_t kNormalSpeed = 275;
constexpr uint16_t kPlayerFlag0 = 283;
constexpr uint16_t kWorldUpdated = 286;
constexpr uint16_t kViewAhead = 287;
constexpr uint16_t kViewBehind = 288;
}  // namespace setting

constexpr uint8_t kNeutralSender = 255;
constexpr char kReplayEndedText[] = "The replay has ended.";
constexpr char kOutOfEnergyText[] = "Out of chrono energy: the view is back in the present.";

// Whether a speed report (kind 70) for the view's updater at `tick` took the view, unasked,
// from the past or the future to the present: the engine does that when the view's chrono
// energy runs out. A jump the player asked for is told by its own message (kind 69) and a
// speed change leaves the view where it was. A fast view (speed above 1) that catches up
// with the present from the past joins it by itself with the same report; which of the two
// it was, the player block that follows says (FastViewRanOutOfEnergy).
enum class ReturnToThePresent { kNone, kForWantOfEnergy, kFastFromThePast };
ReturnToThePresent SentToThePresent(const LocalPlayerState& player, uint32_t tick, double speed) {
  const std::vector<uint32_t>& times = player.Block().playerTimes;
  const uint32_t local = player.LocalPlayer();
  if (local >= times.size()) return ReturnToThePresent::kNone;
  const uint32_t own = times[local], present = player.Block().presentTime;
  if (own < present && tick >= present)
    return speed > 1.0 ? ReturnToThePresent::kFastFromThePast : ReturnToThePresent::kForWantOfEnergy;
  if (own > present && tick < own) return ReturnToThePresent::kForWantOfEnergy;
  return ReturnToThePresent::kNone;
}

// Whether the first player block after a fast view's return to the present shows that its
// energy ran out. An exhausted view's energy becomes 0 and the engine sends the block at
// its next pass, which adds at most one present tick's gain; a view that caught up keeps the
// energy it had, which a fast view in the past spends by the tick.
bool FastViewRanOutOfEnergy(const ScenarioSettings& scenario, uint32_t local, double energy) {
  if (local >= static_cast<uint32_t>(ScenarioSettings::kPlayerRecords)) return false;
  const double gain = static_cast<double>(scenario.environment[0]) * static_cast<double>(scenario.players[local].energyRate);
  return energy <= (std::isfinite(gain) ? std::max(gain, 0.0) : 0.0);
}

// The particle field: drift and line width scale 1, a box of 64 units, head and tail colours.
constexpr float kParticleRate = 1.0f;
constexpr float kParticleBox = 64.0f;
constexpr std::array<uint8_t, 4> kParticleHead = {215, 225, 240, 200};
constexpr std::array<uint8_t, 4> kParticleTail = {215, 225, 240, 0};
// The largest speed factor or time rate taken: the engine's are a few units; a larger one
// would drive the clock's f32 scale to infinity.
constexpr double kMaxClockFactor = 1.0e6;
constexpr size_t kMaxNameBytes = 63;
constexpr size_t kMaxSettingText = 1024;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The bytes up to the first terminator, if any: the engine's texts are not terminated, but
// a text is never read past one.
std::string_view UpToTerminator(std::string_view text) { return text.substr(0, text.find('\0')); }

// Kinds whose header parameter is the tick of the view they describe.
bool CarriesTick(uint8_t kind) { return (kind >= 64 && kind <= 70) || kind == 74 || kind == 75; }

}  // namespace

void ClientGame::SetScenario(const ScenarioSettings& settings, uint32_t localPlayer) {
  scenario_ = settings;
  const int players = std::clamp(settings.PlayerCount(), 1, 15);
  localPlayer_ = LocalPlayerState(static_cast<uint32_t>(players), localPlayer, settings.extraUpdaterCount);
  localPlayer_.SetEngine(engine_);
  multiplier = static_cast<int32_t>(std::min<uint32_t>(settings.ClockRate(), INT32_MAX));
  if (multiplier < 1) multiplier = 1;
  scale = 1.0;
  updateInterval = settings.window;
  // The fog's particle field: a box of kParticleBox units around the camera, pale streaks
  // that fade toward their tails. The environment sets its density and drift each frame.
  particles.Configure(kParticleRate, kParticleBox, 1.0f);
  particles.SetColours(kParticleHead, kParticleTail, 0.0f, 0.0f, 0.0f);
}

void ClientGame::SetEngine(MessageClient* engine) {
  engine_ = engine;
  localPlayer_.SetEngine(engine);
  connectionLost_ = false;
  // A new link: the clock the lost one stopped runs again until the engine says otherwise.
  if (stoppedByLostLink_) SetPaused(false, Now());
  stoppedByLostLink_ = false;
  heardMs_.reset();
  silenceShown_ = false;
}

void ClientGame::CloseEngineConnection() {
  if (engine_ != nullptr) engine_->Close();
}

void ClientGame::Update() {
  if (engine_ == nullptr) return;
  // What the player did in the game's first frames waits for the engine's admission; what
  // found no room is said, rather than the clicks seeming to work.
  if (const size_t dropped = engine_->TakeDroppedBeforeJoin(); dropped > 0) {
    const size_t capacity = engine_->HoldCapacity();
    outlet_->ConsoleLine("Not sent: " + std::to_string(dropped) + (dropped == 1 ? " order" : " orders") +
                             " given before the game had connected to its engine (at most " +
                             std::to_string(capacity) + " wait for it)",
                         kNeutralSender);
  }
  if (connectionLost_) return;
  frameClock = GetClockTime();
  bool heard = false;
  const uint32_t started = Now();
  for (bool first = true; first || Now() - started < kMessageTimePerFrameMs; first = false) {
    ClientMessage message;
    const int event = engine_->Poll(message);
    if (event == MessageClient::Nothing) break;
    if (event == MessageClient::Closed || event == MessageClient::ReadError) {
      std::string error = engine_->ErrorText();
      if (linkEndText)
        if (std::string why = linkEndText(error); !why.empty()) error = std::move(why);
      CloseEngineConnection();
      connectionLost_ = true;
      StopClockForLostLink();
      outlet_->SetSettingInt(setting::kConnectionLost, 1);
      outlet_->SetSettingString(setting::kConnectionError, error);
      // The host's leaving, or its engine's end, ends the game; any other break leaves it
      // running on the engine, to be joined again.
      outlet_->SetSettingInt(setting::kHostLeft, error == kHostLeftText || error == kHostGameStoppedText ? 1 : 0);
      outlet_->SetSettingInt(setting::kConnected, 0);
      return;
    }
    if (event != MessageClient::Message) continue;
    heard = true;
    if (messageObserver) messageObserver(message.kind, message.parameter, message.data);
    HandleEngineMessage(message.kind, message.parameter, message.data);
  }
  WatchEngineSilence(heard);
  outlet_->EndWorldFrame();
}

void ClientGame::StopClockForLostLink() {
  // Without its engine the game goes no further: the clock stands where the engine left it,
  // so units no longer walk on toward where they were headed, and their sounds stop. The
  // pause setting is left alone: the game was not paused, and no resume would restart it.
  if (paused) return;
  SetPaused(true, Now());
  stoppedByLostLink_ = true;
  frameClock = GetClockTime();
  outlet_->StopUnitSounds();
}

void ClientGame::WatchEngineSilence(bool heard) {
  // A paused engine sends nothing: only a running game's silence counts.
  const uint32_t now = Now();
  if (heard || paused || !heardMs_) {
    heardMs_ = now;
    if (heard && silenceShown_) {
      silenceShown_ = false;
      outlet_->SetSettingInt(setting::kConnectionLost, 0);
      outlet_->SetSettingString(setting::kConnectionError, "");
    }
    return;
  }
  if (silenceShown_ || now - *heardMs_ < kEngineSilenceMs) return;
  silenceShown_ = true;
  outlet_->SetSettingInt(setting::kConnectionLost, 1);
  outlet_->SetSettingString(setting::kConnectionError, kEngineSilentText);
}

bool ClientGame::ViewMovedInTime(uint32_t tick) const {
  if (!previousUpdateTick_) return true;
  const uint32_t previous = *previousUpdateTick_;
  return tick <= previous || uint64_t{tick} - previous > 2 * uint64_t{updateInterval};
}

void ClientGame::HandleEngineMessage(uint8_t kind, uint32_t parameter, std::span<const uint8_t> data) {
  if (CarriesTick(kind)) lastEngineTick = parameter;
  outlet_->SetSettingInt(setting::kEngineMessageSeen, 1);
  LocalPlayerState& player = localPlayer_;
  const uint32_t local = player.LocalPlayer();
  ByteReader in(data);
  switch (kind) {
    case 24:
    case 25: {
      if (data.size() != 1 || data[0] >= LocalPlayerState::kPlayers) return;
      const uint32_t p = data[0];
      uint16_t& mask = kind == 24 ? player.defeatMask : player.victoryMask;
      mask = static_cast<uint16_t>(mask | (1u << p));
      if (p == local) outlet_->SetSettingInt(kind == 24 ? setting::kDefeat : setting::kResigned, 1);
      return;
    }
    case 26: {
      if (data.size() < 2) return;
      player.rosterWord = in.U16();
      // Entries of a cut message up to the cut are kept; a name longer than 63 bytes is cut,
      // but skipped whole.
      while (in.Remaining() >= 2) {
        const uint32_t p = std::min<uint32_t>(in.U8(), LocalPlayerState::kPlayers - 1);
        const size_t length = in.U8();
        const std::span<const uint8_t> name = in.Take(length);
        if (in.Failed()) break;
        player.displayNames[p] = std::string(UpToTerminator(AsText(name.first(std::min(length, kMaxNameBytes)))));
      }
      return;
    }
    case 28: {
      if (!data.empty()) return;
      const bool decided = ((player.victoryMask | player.defeatMask) >> local & 1) != 0;
      if (decided || outlet_->SettingInt(setting::kScriptSignal) != 0) return;
      outlet_->SetSettingInt(setting::kScriptSignal, 1);
      if (IsCampaign()) outlet_->SaveCampaignProgress();
      return;
    }
    case 33: {
      if (data.size() < 2) return;
      const uint8_t sender = data.back();
      const std::string_view text = UpToTerminator(AsText(data.first(data.size() - 1)));
      const bool debug = sender >= LocalPlayerState::kPlayers;
      // One console line per line of the batch; a carriage return ends a line too, so that
      // no part of a text shows on a line of its own without its sender's name.
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) {
          if (debug)
            outlet_->ConsoleLine(":Debug: " + std::string(line), kNeutralSender);
          else
            outlet_->ConsoleLine(player.displayNames[sender] + ": " + std::string(line), sender);
        }
        start = end + 1;
      }
      return;
    }
    case 34: {
      if (data.size() <= 2) return;
      const uint16_t value = in.U16();
      outlet_->AddUnitMessage(value, UpToTerminator(AsText(data.subspan(2))));
      return;
    }
    case 35: {
      if (data.empty()) return;
      const size_t length = in.U8();
      const std::span<const uint8_t> name = in.Take(length);
      if (in.Failed() || length == 0) return;
      const std::span<const uint8_t> rest = data.subspan(1 + length);
      const std::string_view text = UpToTerminator(AsText(rest.first(std::min(rest.size(), kMaxSettingText))));
      outlet_->SetNamedSettingString(UpToTerminator(AsText(name)), text);
      return;
    }
    case 36: {
      if (data.size() != 5) return;
      const uint8_t pinging = in.U8();
      const uint16_t x = in.U16();
      const uint16_t y = in.U16();
      if (x != 0xFFFF && y != 0xFFFF && outlet_->MapContains(x, y)) outlet_->AddMapPing(pinging, x, y);
      outlet_->AddTimelinePing(pinging, x, y);
      return;
    }
    case 39: {
      if (data.size() == 1 && data[0] == 0) {
        player.NotePausingPlayer(kNeutralSender);
        SetPauseState(false, false, 255);
        replayEnded_ = false;
        if (replay_) outlet_->SetSettingString(setting::kReplayNote, "");
      } else if (data.size() == 3 && data[0] == 1) {
        const uint8_t pausing = data[1];
        player.NotePausingPlayer(pausing);
        SetPauseState(true, pausing != 255 && pausing != local, pausing);
        // A playback skips the recorded pauses and a watcher's own carries the watcher's
        // number: one without a player is the engine stopping at the recorded game's end.
        replayEnded_ = replay_ && pausing == kNeutralSender;
        if (replayEnded_) outlet_->SetSettingString(setting::kReplayNote, kReplayEndedText);
      }
      return;
    }
    case 64: {
      bool paused = false;
      if (!player.ApplyPlayerUpdate(data, frameClock, paused)) return;
      if (fastViewToThePresent_ && FastViewRanOutOfEnergy(scenario_, local, player.Block().energy))
        outlet_->ConsoleLine(kOutOfEnergyText, kNeutralSender);
      fastViewToThePresent_ = false;
      globalGameValue = player.Block().poolUse;
      timelineStart = TimelineStartAfter(timelineStart, player.Block().presentTime, scenario_.HorizonTicks());
      for (uint16_t i = 0; i < 3; ++i)
        outlet_->SetSettingInt(static_cast<uint16_t>(setting::kPlayerFlag0 + i), player.playerFlags[i]);
      SetPauseState(paused, false, local);
      return;
    }
    case 65:
      previousUpdateTick_ = parameter;
      outlet_->ApplyWorldUpdate(kind, 0, parameter, data, frameClock);
      return;
    case 66:
      // A split update repeats the kind and tick in every message: its bookkeeping runs once.
      if (bookkept66Tick_ != parameter) {
        bookkept66Tick_ = parameter;
        // The after-image starts; only a start from off captures afresh, a running one
        // keeps blending.
        if (!firstUpdate66) firstUpdate68 = true;
        firstUpdate66 = true;
        afterImageEnd = parameter + static_cast<uint32_t>(uint64_t{updateInterval} * 5 / 4);
        outlet_->SetSettingInt(setting::kWorldUpdated, 1);
        particles.Scatter();
      }
      previousUpdateTick_ = parameter;
      outlet_->ApplyWorldUpdate(kind, 0, parameter, data, frameClock);
      return;
    case 67:
      previousUpdateTick_ = parameter;
      outlet_->ApplyWorldUpdate(kind, 1, parameter, data, frameClock);
      return;
    case 68:
      if (bookkept68Tick_ != parameter) {
        bookkept68Tick_ = parameter;
        // The first one counts from itself. The distance is signed: a jump goes back.
        const uint32_t previous = previous68Tick == 0xFFFFFFFFu ? parameter : previous68Tick;
        tickDistance68 = static_cast<double>(parameter) - static_cast<double>(previous);
        previous68Tick = parameter;
        // The engine also sends whole updates while the view simply runs on (every tick
        // another player's updater catches up with this one); only a view that moved in
        // time starts the after-image, else it would never end and darken the running view.
        if (ViewMovedInTime(parameter)) {
          if (!firstUpdate66) firstUpdate68 = true;
          firstUpdate66 = true;
          afterImageEnd = parameter + updateInterval / 4;
          outlet_->SetSettingInt(setting::kWorldUpdated, 1);
        }
      }
      previousUpdateTick_ = parameter;
      outlet_->ApplyWorldUpdate(kind, 1, parameter, data, frameClock);
      return;
    case 69: {
      if (data.size() != 4) return;
      const uint32_t time = in.U32();
      const std::vector<uint32_t>& times = player.Block().playerTimes;
      const uint32_t own = local < times.size() ? times[local] : 0;
      if (time > own) outlet_->SetSettingInt(setting::kViewAhead, 1);
      if (time < own) outlet_->SetSettingInt(setting::kViewBehind, 1);
      return;
    }
    case 70: {
      if (data.size() != 8) return;
      const double speed = in.F64();
      if (!std::isfinite(speed) || std::fabs(speed) > kMaxClockFactor) return;
      const ReturnToThePresent sent =
          replay_ ? ReturnToThePresent::kNone : SentToThePresent(localPlayer_, parameter, speedFactor);
      fastViewToThePresent_ = sent == ReturnToThePresent::kFastFromThePast;
      if (sent == ReturnToThePresent::kForWantOfEnergy) outlet_->ConsoleLine(kOutOfEnergyText, kNeutralSender);
      speedFactor = speed;
      SetClockScale(speed);
      ApplySpeedSettings();
      return;
    }
    case 72: {
      if (data.size() != 4) return;
      const float timeRate = in.F32();
      if (!std::isfinite(timeRate) || std::fabs(timeRate) > kMaxClockFactor) return;
      SetClockRate(timeRate);
      outlet_->SetSettingFloat(setting::kTimeRate, std::max(timeRate, 0.0f));
      ApplyPitch();
      return;
    }
    case 74:
    case 75: {
      if (data.size() != 2) return;
      if (kind == 74) player.ClearSelection();
      const uint16_t unit = in.U16();
      if (unit != 0) player.AddToSelection(unit);
      player.SortSelection();
      outlet_->UpdateCommandButtons();
      return;
    }
    default:
      return;
  }
}

void ClientGame::ApplyPitch() {
  const float pitch = static_cast<float>(rate * speedFactor);
  if (pitch == 0.0f)
    outlet_->StopUnitSounds();
  else
    outlet_->SetSoundPitch(pitch);
}

void ClientGame::ApplySpeedSettings() {
  ApplyPitch();
  uint16_t on = setting::kNormalSpeed;
  if (speedFactor == 1.0) on = setting::kNormalSpeed;
  else if (speedFactor <= 0.0) on = setting::kStopped;
  else if (speedFactor > 1.0) on = setting::kFaster;
  else on = setting::kSlower;
  for (uint16_t s = setting::kFaster; s <= setting::kNormalSpeed; ++s) outlet_->SetSettingInt(s, s == on ? 1 : 0);
}

void ClientGame::SetPauseState(bool pause, bool byOther, uint32_t pausing) {
  if (!pause) hasRun_ = true;
  if (pause == paused) return;
  SetPaused(pause, Now());
  if (pause) outlet_->StopUnitSounds();
  outlet_->SetSettingInt(setting::kPaused, pause ? 1 : 0);
  outlet_->SetSettingInt(setting::kPausedByOther, pause && byOther && pausing != localPlayer_.LocalPlayer() ? 1 : 0);
}
