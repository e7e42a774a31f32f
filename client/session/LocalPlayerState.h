// The local player's side of a game: the unit selection, ten control groups, the queue of
// commands waiting to go to the engine, and the player-level values the engine reports
// (times, masks, names, the player block of message 64).
//
// Index: PlayerCommand and its wire form; PlayerRow; UnitLookup (what the unit table
// answers); LocalPlayerState; the relation tests and GetCountOrOne.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/FiveBitFieldTable.h"

class MessageClient;

// One queued command. `target` holds a unit id (a player number for kinds 8-11); positions
// travel in `value`.
struct PlayerCommand {
  uint32_t kind = 0;
  uint32_t value = 0;
  uint16_t target = 0;
  uint8_t smallValue = 0;
  uint8_t flagA = 0;
  uint8_t flagB = 0;
  bool operator==(const PlayerCommand&) const = default;
};

// The longest wire form of one command (kind 2).
constexpr size_t kMaxCommandWireSize = 8;
// Writes the command's wire form (byte 0 the kind); its length, 0 for a kind the engine does
// not take (nothing written). The order byte keeps the small value to its 6 bits, so it
// never reaches the two flag bits.
size_t EncodePlayerCommand(const PlayerCommand& command, std::array<uint8_t, kMaxCommandWireSize>& out);

// One player's row of values that world updates carry. The relation tests read three of its
// masks: value 6 (alliance offered), alliance mask 1 (alliance received) and alliance mask 2
// (players counted as friendly).
struct PlayerRow {
  uint32_t state = 0;
  int32_t resource1 = 0;
  uint32_t flags = 0;
  uint32_t value1 = 0;
  uint32_t resource2 = 0;
  uint32_t resource3 = 0;
  uint32_t value4 = 0;
  uint32_t resource4 = 0;
  uint16_t value6 = 0;
  uint16_t value7 = 0;
  uint16_t allianceMask1 = 0;
  uint16_t allianceMask2 = 0;
};

// A unit's timed transition as the selection's pruning reads it: its current action.
struct UnitTransition {
  double updateTime = 0.0;  // T
  uint16_t remaining = 0;   // a
  uint16_t duration = 0;    // b
  uint8_t state = 0;        // the action byte
};

// What the selection asks of the unit table. Without one every unit counts as present,
// selectable, its own outermost carrier, with sort key 0 and no transition.
class UnitLookup {
 public:
  virtual ~UnitLookup() = default;
  // Both presence flags of the unit's record set.
  virtual bool IsPresent(uint16_t id) const = 0;
  // The unit's outermost carrier (the unit itself when not carried).
  virtual uint16_t OutermostCarrier(uint16_t id) const = 0;
  // Owned by `player`, or of an existing type whose class allows selecting it.
  virtual bool IsSelectable(uint16_t id, uint32_t player) const = 0;
  // The sort key of the unit's type (types out of range: 0).
  virtual uint16_t SortKey(uint16_t id) const = 0;
  // The unit's current action, or null.
  virtual UnitTransition* Transition(uint16_t id) = 0;
};

// The engine's per-player block (message 64) as kept on the client.
struct PlayerBlock {
  double energy = 0.0;
  uint32_t presentTime = 0;
  // A player the engine does not count as human has no time.
  static constexpr uint32_t kNoPlayerTime = 0x0FFFFFFFu;
  std::vector<uint32_t> playerTimes;   // one per player (P)
  std::vector<uint32_t> extraTimes;    // one per extra updater (E)
  std::array<uint32_t, 8> bookmarks{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                      0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  render::FiveBitFieldTable graph;
  uint16_t timeoutsLeft = 0xFFFF;
  uint8_t pausingPlayer = 255;
  // Milliseconds left of the running time-out; 0xFFFFFFFF: paused without one.
  uint32_t timeoutRemainingMs = 0xFFFFFFFFu;
  // The engine's record pool use (0 to 1).
  float poolUse = 0.0f;
};

class LocalPlayerState {
 public:
  static constexpr int32_t kMaxSelection = 256;
  static constexpr int32_t kQueueCapacity = 2048;
  static constexpr int32_t kGroupCount = 10;
  static constexpr uint32_t kPlayers = 15;
  static constexpr size_t kMaxChatText = 1024;

  // `playerCount` players (P, at most 15), the local player, `extraCount` extra updaters (E).
  explicit LocalPlayerState(uint32_t playerCount = 1, uint32_t localPlayer = 0, uint32_t extraCount = 0);

  uint32_t LocalPlayer() const { return localPlayer_; }
  uint32_t PlayerCount() const { return playerCount_; }
  uint32_t ExtraCount() const { return extraCount_; }
  // The unit table's answers (null: none yet); not owned.
  void SetUnitLookup(UnitLookup* units) { units_ = units; }
  // The level editor's shown player becomes the viewed one.
  void SetViewedPlayer(uint32_t player) { localPlayer_ = player; }
  // The engine link the queue is sent on (null: the queue is only emptied); not owned.
  void SetEngine(MessageClient* engine) { engine_ = engine; }

  // --- Selection
  int32_t SelectionCount() const { return selectionCount_; }
  uint16_t SelectedUnit(int32_t i) const { return selection_[static_cast<size_t>(i)]; }
  // The first selected unit, 0 with an empty selection.
  uint16_t FirstSelectedUnit() const { return selectionCount_ > 0 ? selection_[0] : 0; }
  int32_t FocusUnit() const { return focus_; }
  void ClearSelection();
  // Removes entry i keeping the order; i outside the selection does nothing.
  void RemoveAt(int32_t i);
  // Empties the selection and makes the unit the focus.
  void SelectOne(uint16_t id);
  // True when the unit was selected (and is now removed).
  bool Deselect(uint16_t id);
  // Adds a selectable unit unless it is already selected or 256 are; the focus is dropped.
  void AddToSelection(uint16_t id);
  // By the type's sort key, then by unit id.
  void SortSelection();

  // Group n := the selection when one selected unit is present, else emptied. n outside
  // 0..9 does nothing.
  void StoreControlGroup(int32_t n);
  // True when the present selection already is group n (nothing changes); otherwise the
  // group's present units (or their outermost carriers) are added, after emptying the
  // selection unless `add` is set. n outside 0..9: false, nothing changes.
  bool RecallControlGroup(int32_t n, bool outermost, bool add);
  const std::vector<uint16_t>& Group(int32_t n) const { return groups_[static_cast<size_t>(n)]; }
  // Drops selected units that are gone and ends finished transitions at `frameClock`; true
  // when anything changed.
  bool PruneSelection(double frameClock = 0.0);

  // --- Command queue
  // Appends a command; on a full queue the last record is reused. The caller fills the
  // parameter words of the returned record.
  PlayerCommand& AddCommand(uint32_t kind, uint8_t flagA, uint8_t flagB);
  int32_t CommandCount() const { return commandCount_; }
  const PlayerCommand& Command(int32_t i) const { return commands_[static_cast<size_t>(i)]; }
  // Packs the queue into command batches on the engine link (a full batch goes out by
  // itself) and empties it. The last 2048 commands handed over stay readable in SentCommands.
  void SendQueuedCommands();
  const std::vector<PlayerCommand>& SentCommands() const { return sent_; }
  // Chat: to one player (kind 32, the player byte then the text) or, with -1, to everyone
  // (kind 33). The text is cut to 1,024 bytes and ends with one line feed. False when not
  // sent (no link, an empty text, or a player outside 0..14).
  bool SendInGameChat(std::string_view text, int32_t player);

  // --- Engine values
  // Message 64's payload, checked whole before anything is applied. False (nothing
  // changed) for a block of another shape. `pausedOut` takes the paused flag.
  bool ApplyPlayerUpdate(std::span<const uint8_t> block, double frameClock, bool& pausedOut);
  const PlayerBlock& Block() const { return block_; }
  // The pause message's word on who paused (255: nobody, the game runs), kept until the next
  // block: the engine sends blocks on the game's clock, which stands still while paused. A
  // plain pause runs no time-out; a time-out's remaining time comes with the next block.
  void NotePausingPlayer(uint8_t pausingPlayer) {
    if (pausingPlayer != block_.pausingPlayer) block_.timeoutRemainingMs = 0xFFFFFFFFu;
    block_.pausingPlayer = pausingPlayer;
  }
  // Whether another player's time-out runs: until it ends the engine takes no other player's
  // resume. The pausing player is then below kPlayers.
  bool OthersTimeoutRuns() const {
    return block_.pausingPlayer < kPlayers && block_.pausingPlayer != localPlayer_ &&
           block_.timeoutRemainingMs != 0xFFFFFFFFu;
  }
  // The human players, one bit each: those the engine's player information gives a time.
  uint16_t Humans() const {
    uint16_t humans = 0;
    for (size_t p = 0; p < block_.playerTimes.size() && p < kPlayers; ++p)
      if (block_.playerTimes[p] != PlayerBlock::kNoPlayerTime) humans = static_cast<uint16_t>(humans | (1u << p));
    return humans;
  }
  // The human players the roster does not name as joined: at a network game's start, those
  // it waits for.
  uint16_t HumansNotJoined() const { return static_cast<uint16_t>(Humans() & ~rosterWord); }
  // The players the allies panel lists: named ones other than the viewed player, in order.
  std::vector<uint32_t> AlliesPanelPlayers() const;
  // Whether the allies panel has a line to show: a listed player, the time-outs left, or a
  // pause a player took.
  bool AlliesPanelHasLines() const;
  double BlockStampClock() const { return blockClock_; }
  std::array<uint8_t, 3> playerFlags{};

  // The time-lag factor of the time and energy panels for time `t` (-1.0: the local
  // player's own time), as the engine prices a command in the past: the window is
  // (horizon - value 10) x ticks per second, signed; a rate of 0 divides as 1.
  double GetTimeLagFactor(double t, int64_t horizon, int64_t headerValue10, double ticksPerSecond,
                          uint16_t rate) const;

  std::array<std::string, kPlayers> displayNames;
  std::array<PlayerRow, kPlayers> rows{};
  uint16_t rosterWord = 0;
  uint16_t victoryMask = 0;
  uint16_t defeatMask = 0;
  // The engine took the local player out of the game (it was removed or it resigned): the
  // engine drops whatever the player still sends, time jumps included.
  bool OutOfTheGame() const {
    return localPlayer_ < kPlayers && (((victoryMask | defeatMask) >> localPlayer_) & 1u) != 0;
  }
  // The unit under the mouse (0 none) and the allies panel's chosen player (-1 none).
  uint16_t hoveredUnit = 0;
  int32_t alliesPanelPlayer = -1;

 private:
  bool IsPresent(uint16_t id) const { return units_ == nullptr || units_->IsPresent(id); }
  bool IsSelected(uint16_t id) const;

  uint32_t localPlayer_ = 0;
  uint32_t playerCount_ = 1;
  uint32_t extraCount_ = 0;
  UnitLookup* units_ = nullptr;
  MessageClient* engine_ = nullptr;
  int32_t selectionCount_ = 0;
  std::array<uint16_t, kMaxSelection> selection_{};
  int32_t focus_ = -1;
  std::array<std::vector<uint16_t>, kGroupCount> groups_;
  int32_t commandCount_ = 0;
  std::vector<PlayerCommand> commands_ = std::vector<PlayerCommand>(kQueueCapacity);
  std::vector<PlayerCommand> sent_;
  PlayerBlock block_;
  double blockClock_ = 0.0;
};

// True when p is the table's own player, else bit p of its alliance mask 2.
bool IsSamePlayerOrFlagged(uint32_t p, const LocalPlayerState& players);
// True when p is the table's own player, else bit p in both its value 6 and alliance mask 1.
bool IsMutualRelation(uint32_t p, const LocalPlayerState& players);
// (t - (start - (count - first))) / (count, or 1 for 0); 0.0 when negative.
double GetCountOrOne(double start, uint16_t count, uint16_t first, double t);
