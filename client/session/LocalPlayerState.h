// The local player's side of a game: the unit selection, ten control groups and the queue of
// commands waiting to go to the engine. (Unit presence, sorting and the engine's player
// blocks come with the unit table; until then every selected unit counts as present.)
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One queued command: kind, two parameter words the caller fills, two flag bytes.
struct PlayerCommand {
  uint32_t kind = 0;
  uint32_t value = 0;
  uint32_t target = 0;
  uint8_t flagA = 0;
  uint8_t flagB = 0;
  bool operator==(const PlayerCommand&) const = default;
};

class LocalPlayerState {
 public:
  static constexpr int32_t kMaxSelection = 256;
  static constexpr int32_t kQueueCapacity = 2048;
  static constexpr int32_t kGroupCount = 10;

  LocalPlayerState() = default;

  int32_t SelectionCount() const { return selectionCount_; }
  uint16_t SelectedUnit(int32_t i) const { return selection_[static_cast<size_t>(i)]; }
  // The first selected unit, 0 with an empty selection.
  uint16_t FirstSelectedUnit() const { return selectionCount_ > 0 ? selection_[0] : 0; }
  int32_t FocusUnit() const { return focus_; }

  void ClearSelection();
  // Adds a unit unless it is already selected or 256 are; the focus is dropped.
  void AddToSelection(uint16_t id);

  // Group n := the selection (emptied with an empty selection). n outside 0..9 does nothing.
  void StoreControlGroup(int32_t n);
  // True when the selection already is group n (nothing changes); otherwise the group's units
  // are added, after emptying the selection unless `add` is set.
  bool RecallControlGroup(int32_t n, bool outermost, bool add);
  const std::vector<uint16_t>& Group(int32_t n) const { return groups_[static_cast<size_t>(n)]; }
  // Drops units that are gone; true when the selection changed.
  bool PruneSelection();

  // Appends a command; on a full queue the last record is reused. The caller fills the
  // parameter words of the returned record.
  PlayerCommand& AddCommand(uint32_t kind, uint8_t flagA, uint8_t flagB);
  int32_t CommandCount() const { return commandCount_; }
  const PlayerCommand& Command(int32_t i) const { return commands_[static_cast<size_t>(i)]; }
  // Hands the queue to the engine link and empties it. Without a link yet the commands are
  // kept in SentCommands (the last 2048), which the link's issue replaces by the real send.
  void SendQueuedCommands();
  const std::vector<PlayerCommand>& SentCommands() const { return sent_; }

 private:
  int32_t selectionCount_ = 0;
  std::array<uint16_t, kMaxSelection> selection_{};
  int32_t focus_ = -1;
  std::array<std::vector<uint16_t>, kGroupCount> groups_;
  int32_t commandCount_ = 0;
  std::vector<PlayerCommand> commands_ = std::vector<PlayerCommand>(kQueueCapacity);
  std::vector<PlayerCommand> sent_;
};
