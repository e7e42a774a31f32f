// Selection, control groups, the command queue and its wire form, and the engine's player
// block of the local player.
#include "session/LocalPlayerState.h"

#include <algorithm>
#include <cmath>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "net/MessageClient.h"

// Wire lengths by kind: 0-1 five bytes, 2 eight, 3 four, 4 three, 5 seven, 6-11 two, 12-15 one.
// Example order byte: smallValue 0x45 with flagA set gives 0x05 | 0x80 = 0x85.
size_t EncodePlayerCommand(const PlayerCommand& command, std::array<uint8_t, kMaxCommandWireSize>& out) {
  ByteWriter w(out.data(), out.size());
  const uint8_t order = static_cast<uint8_t>((command.smallValue & 0x3F) | (command.flagA != 0 ? 0x80 : 0) |
                                             (command.flagB != 0 ? 0x40 : 0));
  switch (command.kind) {
    case 0: case 1: w.U8(static_cast<uint8_t>(command.kind)).U32(command.value); break;
    case 2: w.U8(2).U16(command.target).U8(order).U32(command.value); break;
    case 3: w.U8(3).U16(command.target).U8(order); break;
    case 4: w.U8(4).U16(static_cast<uint16_t>(command.value & 0xFFFF)); break;
    case 5: w.U8(5).U16(command.target).U32(command.value); break;
    case 6: case 7: w.U8(static_cast<uint8_t>(command.kind)).U8(static_cast<uint8_t>(command.value & 0xFF)); break;
    case 8: case 9: case 10: case 11:
      w.U8(static_cast<uint8_t>(command.kind)).U8(static_cast<uint8_t>(command.target & 0xFF));
      break;
    case 12: case 13: case 14: case 15: w.U8(static_cast<uint8_t>(command.kind)); break;
    default: return 0;
  }
  return w.Size();
}

// The local player is clamped to 0..14, the player count to 1..15 and the extra count to at most
// 1024. The time vectors are sized to these counts, matching the counts ApplyPlayerUpdate reads.
LocalPlayerState::LocalPlayerState(uint32_t playerCount, uint32_t localPlayer, uint32_t extraCount)
    : localPlayer_(std::min(localPlayer, kPlayers - 1)),
      playerCount_(std::clamp<uint32_t>(playerCount, 1, kPlayers)),
      extraCount_(std::min<uint32_t>(extraCount, 1024)) {
  block_.playerTimes.assign(playerCount_, 0);
  block_.extraTimes.assign(extraCount_, 0);
}

// --- selection

bool LocalPlayerState::IsSelected(uint16_t id) const {
  // Searches only the first selectionCount_ entries; slots past the count hold stale ids.
  const auto end = selection_.begin() + selectionCount_;
  return std::find(selection_.begin(), end, id) != end;
}

void LocalPlayerState::ClearSelection() {
  selectionCount_ = 0;
  focus_ = -1;
}

void LocalPlayerState::RemoveAt(int32_t i) {
  if (i < 0 || i >= selectionCount_) return;
  // Shifts the tail left by one so the order is kept; the stale last slot is simply left outside
  // the count.
  std::copy(selection_.begin() + i + 1, selection_.begin() + selectionCount_, selection_.begin() + i);
  --selectionCount_;
}

void LocalPlayerState::SelectOne(uint16_t id) {
  selectionCount_ = 0;
  focus_ = id;
}

bool LocalPlayerState::Deselect(uint16_t id) {
  // Removes only the first match; AddToSelection refuses duplicates, so there is at most one.
  for (int32_t i = 0; i < selectionCount_; ++i) {
    if (selection_[static_cast<size_t>(i)] != id) continue;
    RemoveAt(i);
    return true;
  }
  return false;
}

void LocalPlayerState::AddToSelection(uint16_t id) {
  // The focus is dropped even when the unit is then refused, because it is full, already selected
  // or not selectable.
  focus_ = -1;
  if (selectionCount_ >= kMaxSelection || IsSelected(id)) return;
  if (units_ != nullptr && !units_->IsSelectable(id, localPlayer_)) return;
  selection_[static_cast<size_t>(selectionCount_++)] = id;
}

void LocalPlayerState::SortSelection() {
  const auto key = [this](uint16_t id) { return units_ != nullptr ? units_->SortKey(id) : uint16_t{0}; };
  // Ties on the key fall back to the unit id, so the order is deterministic; without a unit table
  // every key is 0 and the order is by id alone.
  std::sort(selection_.begin(), selection_.begin() + selectionCount_, [&](uint16_t a, uint16_t b) {
    const uint16_t ka = key(a);
    const uint16_t kb = key(b);
    return ka != kb ? ka < kb : a < b;
  });
}

void LocalPlayerState::StoreControlGroup(int32_t n) {
  if (n < 0 || n >= kGroupCount) return;
  std::vector<uint16_t>& group = groups_[static_cast<size_t>(n)];
  const bool anyPresent = std::any_of(selection_.begin(), selection_.begin() + selectionCount_,
                                      [this](uint16_t id) { return IsPresent(id); });
  // When any member is present, the whole selection is stored, absent units included; presence is
  // checked again on recall.
  if (anyPresent)
    group.assign(selection_.begin(), selection_.begin() + selectionCount_);
  else
    group.clear();
}

bool LocalPlayerState::RecallControlGroup(int32_t n, bool outermost, bool add) {
  if (n < 0 || n >= kGroupCount) return false;
  // Counts the selected units that are still present, to compare with the group's present members.
  int32_t live = 0;
  for (int32_t i = 0; i < selectionCount_; ++i)
    if (IsPresent(selection_[static_cast<size_t>(i)])) ++live;
  std::vector<uint16_t> members;
  // Carried units resolve to their carrier when `outermost` is set; duplicates are dropped, so
  // several units in one carrier become one member.
  for (uint16_t id : groups_[static_cast<size_t>(n)]) {
    if (!IsPresent(id)) continue;
    const uint16_t unit = outermost && units_ != nullptr ? units_->OutermostCarrier(id) : id;
    if (std::find(members.begin(), members.end(), unit) == members.end()) members.push_back(unit);
  }
  // The same count plus every present selected unit being a member means the selection already is
  // the group. Example: group {5,7} and selection {7,5} returns true and changes nothing.
  if (live > 0 && static_cast<int32_t>(members.size()) == live) {
    bool same = true;
    for (int32_t i = 0; i < selectionCount_ && same; ++i) {
      const uint16_t id = selection_[static_cast<size_t>(i)];
      if (IsPresent(id) && std::find(members.begin(), members.end(), id) == members.end()) same = false;
    }
    if (same) return true;
  }
  if (!add) ClearSelection();
  // AddToSelection may still refuse members (not selectable, or the 256 limit), so the result can
  // be smaller than the group.
  for (uint16_t id : members) AddToSelection(id);
  return false;
}

// Example: start 10, count 4, first 1, t 9 gives (9 - (10 - 3)) / 4 = 0.5; with count 0 the
// divisor is 1.
double GetCountOrOne(double start, uint16_t count, uint16_t first, double t) {
  const double divisor = count == 0 ? 1.0 : count;
  const double value = (t - (start - (static_cast<double>(count) - static_cast<double>(first)))) / divisor;
  return value < 0.0 ? 0.0 : value;
}

bool LocalPlayerState::PruneSelection(double frameClock) {
  bool changed = false;
  // i advances only when nothing was removed, because RemoveAt moves the next entry into slot i.
  for (int32_t i = 0; i < selectionCount_;) {
    const uint16_t id = selection_[static_cast<size_t>(i)];
    if (units_ != nullptr) {
      if (UnitTransition* action = units_->Transition(id)) {
        // A selected unit's transition whose progress has passed 1 at this clock is ended: its
        // counters are zeroed and its action byte is set.
        if (GetCountOrOne(action->updateTime, action->duration, action->remaining, frameClock) > 1.0) {
          action->remaining = 0;
          action->duration = 0;
          action->state = ':';
        }
      }
    }
    if (!IsPresent(id)) {
      RemoveAt(i);
      changed = true;
      continue;
    }
    ++i;
  }
  return changed;
}

// --- command queue

PlayerCommand& LocalPlayerState::AddCommand(uint32_t kind, uint8_t flagA, uint8_t flagB) {
  // With a full queue the count is pulled back to 2047, so the last slot is overwritten instead of
  // growing past capacity.
  if (commandCount_ >= kQueueCapacity) commandCount_ = kQueueCapacity - 1;
  PlayerCommand& command = commands_[static_cast<size_t>(commandCount_++)];
  // The record is reset to defaults, so fields left over from an earlier command never leak into
  // this one.
  command = PlayerCommand{};
  command.kind = kind;
  command.flagA = flagA;
  command.flagB = flagB;
  return command;
}

void LocalPlayerState::SendQueuedCommands() {
  // Without a connected engine the queue is still encoded, recorded and emptied; nothing is sent.
  const bool linked = engine_ != nullptr && engine_->IsConnected();
  if (linked) engine_->BeginBatch();
  for (int32_t i = 0; i < commandCount_; ++i) {
    const PlayerCommand& command = commands_[static_cast<size_t>(i)];
    std::array<uint8_t, kMaxCommandWireSize> wire{};
    const size_t length = EncodePlayerCommand(command, wire);
    // Kinds the encoder rejects are skipped: they are neither sent nor kept in sent_.
    if (length == 0) continue;
    sent_.push_back(command);
    if (linked) engine_->AppendToBatch(std::span<const uint8_t>(wire.data(), length));
  }
  commandCount_ = 0;
  // Keeps only the newest 2048 handed-over commands.
  if (sent_.size() > static_cast<size_t>(kQueueCapacity)) sent_.erase(sent_.begin(), sent_.end() - kQueueCapacity);
  // The connection is checked again after appending, and only a batch with items is flushed and
  // reset.
  if (linked && engine_->IsConnected() && engine_->BatchItemCount() > 0) {
    engine_->Flush(engine_->BatchLength());
    engine_->ResetBatch();
  }
}

bool LocalPlayerState::SendInGameChat(std::string_view text, int32_t player) {
  if (engine_ == nullptr || !engine_->IsConnected()) return false;
  // Only -1 (everyone) or 0..14 are accepted.
  if (player != -1 && (player < 0 || player >= static_cast<int32_t>(kPlayers))) return false;
  if (text.empty()) return false;  // nothing to say
  std::string line(text.substr(0, kMaxChatText));
  // The engine sends a batch of chat at a line end: every line ends with exactly one.
  if (line.empty() || line.back() != '\n') {
    // A line cut to the full 1024 bytes has its last byte replaced, so the total stays 1024.
    // Example: a 1500-byte text sends 1023 bytes plus '\n'.
    if (line.size() == kMaxChatText) line.back() = '\n';
    else line.push_back('\n');
  }
  std::vector<uint8_t> payload;
  if (player != -1) payload.push_back(static_cast<uint8_t>(player));
  payload.insert(payload.end(), line.begin(), line.end());
  return engine_->Send(player != -1 ? 32 : 33, payload);
}

// --- the engine's player block

bool LocalPlayerState::ApplyPlayerUpdate(std::span<const uint8_t> data, double frameClock, bool& pausedOut) {
  // Layout: flags, energy, present time, P player times, E extra times, 8 bookmarks, the graph,
  // two alliance masks, time-outs left, pausing player, a time-out value only when pausing is not
  // 255, then pool use. Nothing may follow. Example: with P = 2 and E = 0, the graph starts at
  // byte 53.
  ByteReader in(data);
  const uint8_t flags = in.U8();
  const double energy = in.F64();
  const uint32_t present = in.U32();
  std::vector<uint32_t> times(playerCount_);
  for (uint32_t& t : times) t = in.U32();
  std::vector<uint32_t> extras(extraCount_);
  for (uint32_t& t : extras) t = in.U32();
  std::array<uint32_t, 8> bookmarks{};
  for (uint32_t& b : bookmarks) b = in.U32();
  if (!in.Ok()) return false;
  // The graph is checked whole before the decoder sees it: its head (the sample index) and
  // every index name one of the 160 samples, and the count fits the table.
  const size_t graphStart = in.Position();
  const uint8_t head = in.U8();
  const uint32_t count = in.U8();
  if (!in.Ok() || head >= render::FiveBitFieldTable::kEntryCount || count > render::FiveBitFieldTable::kEntryCount)
    return false;
  const bool full = count == render::FiveBitFieldTable::kEntryCount;
  for (uint32_t k = 0; k < count && in.Ok(); ++k) {
    // A full table carries no per-entry index byte; otherwise each entry's index is checked. The
    // two 16-bit words are skipped here and read by the decoder.
    if (!full && in.U8() >= render::FiveBitFieldTable::kEntryCount) return false;
    in.U16();
    in.U16();
  }
  if (!in.Ok()) return false;
  const uint16_t alliance1 = in.U16();
  const uint16_t alliance2 = in.U16();
  const uint16_t timeoutsLeft = in.U16();
  const uint8_t pausing = in.U8();
  const uint32_t timeoutRemaining = pausing != 255 ? in.U32() : 0xFFFFFFFFu;
  const float poolUse = in.F32();
  if (!in.Ok() || in.Remaining() != 0) return false;

  // Decodes into a copy, so a decode failure leaves block_ untouched, keeping the rule that
  // nothing is applied on failure.
  render::FiveBitFieldTable graph = block_.graph;
  ByteReader graphReader(data.subspan(graphStart));
  if (!render::DecodeFiveBitFieldTable(graph, graphReader)) return false;

  blockClock_ = frameClock;
  // Flag bits 0-2 go to playerFlags and bit 3 is the paused flag.
  playerFlags = {static_cast<uint8_t>(flags & 1), static_cast<uint8_t>((flags >> 1) & 1),
                 static_cast<uint8_t>((flags >> 2) & 1)};
  pausedOut = (flags & 8) != 0;
  block_.energy = energy;
  block_.presentTime = present;
  block_.playerTimes = std::move(times);
  block_.extraTimes = std::move(extras);
  block_.bookmarks = bookmarks;
  block_.graph = graph;
  // The masks are written to the local player's row, the one the relation tests read.
  rows[localPlayer_].allianceMask1 = alliance1;
  rows[localPlayer_].allianceMask2 = alliance2;
  block_.timeoutsLeft = timeoutsLeft;
  block_.pausingPlayer = pausing;
  block_.timeoutRemainingMs = timeoutRemaining;
  block_.poolUse = poolUse;
  return true;
}

double LocalPlayerState::GetTimeLagFactor(double t, int64_t horizon, int64_t headerValue10, double ticksPerSecond,
                                          uint16_t rate) const {
  // A t of -1, or one later than the local player's own time, is replaced by that own time; a
  // missing own time counts as 0.
  const double own = localPlayer_ < block_.playerTimes.size() ? block_.playerTimes[localPlayer_] : 0.0;
  const double time = t != -1.0 && t <= own ? t : own;
  const double present = block_.presentTime;
  if (present <= time) return 0.0;
  const double lag = present - time;
  const double window = static_cast<double>(horizon - headerValue10) * ticksPerSecond;
  // Example: present 130, time 100 (lag 30), horizon 100, value 10 40, 1 tick per second (window
  // 60), rate 2: 60 / (30 * 2) = 1.0. A lag of the whole window or more returns 2.0.
  if (lag >= window) return 2.0;
  const double divisor = std::max<uint16_t>(rate, 1);
  const double factor = window / ((window - lag) * divisor);
  return std::isfinite(factor) && factor > 0.0 ? factor : 0.0;
}

bool IsSamePlayerOrFlagged(uint32_t p, const LocalPlayerState& players) {
  const uint32_t own = players.LocalPlayer();
  if (p == own) return true;
  // Players 16 and above never match a 16-bit mask and give false.
  return p < 16 && ((players.rows[own].allianceMask2 >> p) & 1) != 0;
}

bool IsMutualRelation(uint32_t p, const LocalPlayerState& players) {
  const uint32_t own = players.LocalPlayer();
  if (p == own) return true;
  const PlayerRow& row = players.rows[own];
  return p < 16 && ((row.value6 >> p) & 1) != 0 && ((row.allianceMask1 >> p) & 1) != 0;
}

std::vector<uint32_t> LocalPlayerState::AlliesPanelPlayers() const {
  std::vector<uint32_t> listed;
  for (uint32_t p = 0; p < kPlayers; ++p)
    if (p != LocalPlayer() && !displayNames[p].empty()) listed.push_back(p);
  return listed;
}

bool LocalPlayerState::AlliesPanelHasLines() const {
  // 0xFFFF and 255 are the block's defaults, so either one differing means the engine reported
  // time-outs or a pause.
  return !AlliesPanelPlayers().empty() || block_.timeoutsLeft != 0xFFFF || block_.pausingPlayer < 255;
}
