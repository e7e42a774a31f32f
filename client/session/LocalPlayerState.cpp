// Selection, control groups and the command queue of the local player.
#include "session/LocalPlayerState.h"

#include <algorithm>

void LocalPlayerState::ClearSelection() {
  selectionCount_ = 0;
  focus_ = -1;
}

void LocalPlayerState::AddToSelection(uint16_t id) {
  focus_ = -1;
  if (selectionCount_ >= kMaxSelection) return;
  const auto end = selection_.begin() + selectionCount_;
  if (std::find(selection_.begin(), end, id) != end) return;
  selection_[static_cast<size_t>(selectionCount_++)] = id;
}

void LocalPlayerState::StoreControlGroup(int32_t n) {
  if (n < 0 || n >= kGroupCount) return;
  groups_[static_cast<size_t>(n)].assign(selection_.begin(), selection_.begin() + selectionCount_);
}

bool LocalPlayerState::RecallControlGroup(int32_t n, bool /*outermost*/, bool add) {
  if (n < 0 || n >= kGroupCount) return false;
  std::vector<uint16_t> members;
  for (uint16_t id : groups_[static_cast<size_t>(n)])
    if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
  const int32_t live = selectionCount_;
  if (live > 0 && static_cast<int32_t>(members.size()) == live &&
      std::all_of(selection_.begin(), selection_.begin() + live,
                  [&](uint16_t id) { return std::find(members.begin(), members.end(), id) != members.end(); }))
    return true;
  if (!add) ClearSelection();
  for (uint16_t id : members) AddToSelection(id);
  return false;
}

bool LocalPlayerState::PruneSelection() { return false; }

PlayerCommand& LocalPlayerState::AddCommand(uint32_t kind, uint8_t flagA, uint8_t flagB) {
  if (commandCount_ >= kQueueCapacity) commandCount_ = kQueueCapacity - 1;
  PlayerCommand& command = commands_[static_cast<size_t>(commandCount_++)];
  command = PlayerCommand{kind, 0, 0, flagA, flagB};
  return command;
}

void LocalPlayerState::SendQueuedCommands() {
  sent_.insert(sent_.end(), commands_.begin(), commands_.begin() + commandCount_);
  if (sent_.size() > static_cast<size_t>(kQueueCapacity))
    sent_.erase(sent_.begin(), sent_.end() - kQueueCapacity);
  commandCount_ = 0;
}
