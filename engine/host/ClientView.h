// A player's view of the game: which updater the player's rendering client follows, its
// chrono-energy, bookmarks and jump cooldown, its chat and text batches, and what was last
// sent to it. The view reads the player's command batches (time travel, speed, unit and
// relation commands) and writes the world updates and player information the client draws.
//
// Index: ViewGame (what the game lends every view); ClientView (commands, time travel,
// energy, batches, world update, player information); IsSaveRequestPath.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/EngineServer.h"
#include "host/GameLoader.h"
#include "host/WorldUpdateEncoder.h"
#include "net/MessageServer.h"
#include "sim/Updater.h"

class ClientView;

// Message kinds the engine sends to the rendering clients.
namespace client_kind {
inline constexpr uint8_t kPlayerRemoved = 24;
inline constexpr uint8_t kPlayerResigned = 25;
inline constexpr uint8_t kRoster = 26;
inline constexpr uint8_t kScriptSignal = 28;
inline constexpr uint8_t kEventBatch = 33;
inline constexpr uint8_t kTextBatch = 34;
inline constexpr uint8_t kTextBatchLengthForm = 35;
inline constexpr uint8_t kPastCommand = 36;
inline constexpr uint8_t kPauseState = 39;
inline constexpr uint8_t kPlayerInformation = 64;
inline constexpr uint8_t kChanges = 65;
inline constexpr uint8_t kChangesCatchingUp = 66;
inline constexpr uint8_t kFull = 67;
inline constexpr uint8_t kFullAfterJump = 68;
inline constexpr uint8_t kViewMoved = 69;
inline constexpr uint8_t kSpeed = 70;
inline constexpr uint8_t kTimeRate = 72;
inline constexpr uint8_t kShowUnit = 74;
inline constexpr uint8_t kShowUnitSecond = 75;
}  // namespace client_kind

// What every view of a game reads and moves: the game fills it and keeps its changing
// values (present tick, pause, clock) current before it calls a view.
struct ViewGame {
  MessageServer* server = nullptr;
  sim::WorldTimeline* world = nullptr;
  sim::GameTables* tables = nullptr;  // its `followed` table is kept in step with the views
  sim::Updater* present = nullptr;
  std::vector<sim::Updater*> playerUpdaters;  // P, one free for every view
  std::vector<sim::Updater*> extra;
  std::vector<ClientView>* views = nullptr;
  const ObjectTypeTable* types = nullptr;
  EnergySettings energy;
  uint32_t horizon = 0;
  uint32_t headerValue10 = 0;
  double ticksPerSecond = 0.0;
  uint16_t environmentValue = 0;
  double markTicks = 0.0;  // new-object marking time x ticks per second
  uint32_t jumpCooldown = 0;
  bool displayCommandsInPast = false;
  bool displayCommandsInPastOnMap = false;
  bool playback = false;

  // Changing values.
  uint32_t presentTick = 0;
  bool paused = false;
  uint8_t pausingPlayer = 255;
  bool timeoutInProgress = false;
  uint32_t timeoutStartMs = 0;
  uint32_t timeoutDurationMs = 0;
  uint32_t nowMs = 0;
  uint16_t rosterMask = 0;

  uint32_t P() const { return static_cast<uint32_t>(playerUpdaters.size()); }
};

class ClientView {
 public:
  static constexpr size_t kBatchBytes = 1024;
  static constexpr uint32_t kNoPendingJump = 0x0FFFFFFFu;
  static constexpr uint32_t kNothingSent = 0xFFFFFFFFu;
  static constexpr uint32_t kBookmarks = 8;

  ClientView() = default;
  // Takes what the loader gives the view of player `player`.
  ClientView(const ViewStart& start, sim::Updater* followed);

  // --- commands (kind 16): the payload without the client header
  void ApplyCommandBatch(ViewGame& game, std::span<const uint8_t> data);

  // --- time travel
  // Sets the followed updater's speed factor (detaching onto a free updater when shared).
  void SetTimeRate(ViewGame& game, double speed);
  void SendUpdaterSpeed(ViewGame& game);
  void JumpToTick(ViewGame& game, uint32_t tick, bool exact);
  // A loaded saved game's view: back at exactly the tick it was saved at, as an exact jump
  // that neither rounds the tick down to the window nor joins another updater near it; a
  // view saved at the same moment and speed as another shares its updater again.
  void PlaceAtSavedTick(ViewGame& game, uint32_t tick);
  // Leaves the followed updater and follows `to`, keeping the running counts.
  void Follow(ViewGame& game, sim::Updater* to);
  // Energy for `due` ticks of the pass; an exhausted view goes back to the present.
  void AccountEnergy(ViewGame& game, uint32_t due);
  // Pays for a command at tick `t` in the past; false (nothing paid) when refused.
  bool PayPastCommand(const ViewGame& game, uint32_t t);

  // --- batches
  void AppendEvent(ViewGame& game, uint8_t itemType, std::span<const uint8_t> data);
  void AppendText(uint16_t leadWord, std::span<const uint8_t> text);
  void FlushText(ViewGame& game);
  void StartText(ViewGame& game, std::span<const uint8_t> text);

  // --- updates
  // Sends the world update of this pass; true when something was sent.
  bool SendWorldUpdate(ViewGame& game);
  // Encodes the world update this pass sends (full or changes, by the view's flags and its
  // updater's), headers included, into `out` without sending it or changing the view; false
  // when it holds no item.
  bool EncodeWorldUpdate(const ViewGame& game, WorldUpdateEncoder& out) const;
  void SendPlayerInformation(ViewGame& game);

  // --- state
  int32_t player = -1;
  sim::Updater* followed = nullptr;
  uint16_t focusedObject = 0;
  std::array<uint32_t, kBookmarks> bookmarks{};
  bool jumpAllowed = true;
  uint32_t cooldownEnd = 0;
  uint32_t pendingJump = kNoPendingJump;
  uint32_t lastSentTick = kNothingSent;
  bool sendFull = true;
  bool jumped = true;
  // A command changed what the player information shows (a bookmark set, energy paid for a
  // command in the past): it goes out at the end of this pass instead of at the next period,
  // which waits on the game's clock and so never comes while the game is paused.
  bool informationChanged = false;
  uint16_t viewValue = 0;
  double energy = 0.0;
  double energySpent = 0.0;
  double energyRate = 0.0;
  double energyMaximum = 0.0;
  bool inGame = false;
  std::string name;
  int16_t timeoutsLeft = -1;

  // Event batch (kind 33) and text batch (kinds 34/35).
  std::vector<uint8_t> eventBatch;
  int32_t lastItemType = -1;
  std::vector<uint8_t> textBatch;
  bool textLengthForm = false;

 private:
  bool Owns(const sim::Updater& u, uint32_t object) const;
  bool Locked() const;
  void SendPastCommandNotice(ViewGame& game, uint32_t object);
  void DetachIfShared(ViewGame& game, bool copyState);
  void SendEventBatch(ViewGame& game);
  void SendViewMoved(ViewGame& game, uint32_t tick);

  WorldUpdateEncoder update_;  // the last world update's messages, its buffer reused
};

// A save request's path (the message's bytes, the last one a terminator) when it names a
// ".sts" file inside `profilesFolder` with no ".." part; empty otherwise.
std::string SaveRequestPath(std::span<const uint8_t> data, const std::string& profilesFolder);
