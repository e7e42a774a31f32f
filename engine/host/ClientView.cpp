// A player's view: commands, time travel, energy, batches and the messages to its client.
#include "host/ClientView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
// Eight unit items at a time where the processor has AVX2 (chosen when the program runs).
#define CLIENT_VIEW_EIGHT_LANES 1
#endif

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "net/MessageHeader.h"
#include "sim/PlayerTotals.h"
#include "sim/UnitFields.h"

using sim::TimelineRecord;

namespace {

uint64_t AbsDiff(uint32_t a, uint32_t b) { return a > b ? uint64_t{a} - b : uint64_t{b} - a; }

// The player's history graph, in the room the message has left before its fixed tail. The
// graph's first column is the timeline's start, where the client's time line begins. A graph
// that does not fit goes as an empty one (no samples): the client's reading stays in step,
// and the samples keep their changed bytes for the next message.
void AppendHistoryGraph(const ViewGame& game, int32_t player, std::vector<uint8_t>& payload) {
  sim::WorldTimeline& world = *game.world;
  const uint32_t start = world.Start();
  const size_t tail = 2 + 2 + 2 + 1 + (game.pausingPlayer != 255 ? 4 : 0) + 4;
  const size_t limit = kMaxMessageSize - kServerHeaderSize;
  const size_t room = limit > payload.size() + tail ? limit - payload.size() - tail : 0;
  std::span<sim::PlayerHistory> histories = world.PlayerHistories();
  std::array<uint8_t, kMaxMessageSize> graphBytes{};
  ByteWriter graph(graphBytes.data(), room);
  ByteWriter out(payload);
  if (static_cast<size_t>(player) < histories.size() &&
      sim::AppendGraph(histories[static_cast<size_t>(player)], start, graph, world.Period())) {
    out.Raw(graphBytes.data(), graph.Size());
  } else {
    out.U8(static_cast<uint8_t>(sim::SampleIndex(start, world.Period()))).U8(0);
  }
}

}  // namespace

ClientView::ClientView(const ViewStart& start, sim::Updater* follow)
    : player(static_cast<int32_t>(start.player)),
      followed(follow),
      cooldownEnd(start.cooldownEnd),
      viewValue(start.viewValue),
      energy(start.energyStart),
      energyRate(start.energyRate),
      energyMaximum(start.energyMaximum),
      inGame(start.inGame),
      timeoutsLeft(static_cast<int16_t>(std::clamp<int32_t>(start.timeoutsLeft, -1, INT16_MAX))) {}

// --- following updaters

void ClientView::Follow(ViewGame& game, sim::Updater* to) {
  if (followed == to) return;
  if (followed != nullptr) {
    followed->SetRunning(std::max(followed->Running() - 1, 0));
    if (followed->Running() == 0) followed->SetSpeedFactor(1.0);
  }
  if (to != nullptr) {
    if (to->Running() == 0) to->SetResync();
    to->SetRunning(to->Running() + 1);
  }
  followed = to;
  if (player >= 0 && static_cast<size_t>(player) < game.tables->followed.size())
    game.tables->followed[static_cast<size_t>(player)] = to;
}

void ClientView::DetachIfShared(ViewGame& game, bool copyState) {
  if (followed == nullptr || followed->Running() <= 1) return;
  sim::Updater* old = followed;
  for (sim::Updater* free : game.playerUpdaters) {
    if (free == nullptr || free->Running() != 0 || free == old) continue;
    Follow(game, free);
    free->SetSpeedFactor(old->SpeedFactor());
    if (copyState) {
      // Target and advance start at the old updater's target, then its state.
      free->JumpTo(old->TargetTick());
      free->CopyFrom(*old);
    }
    return;
  }
}

void ClientView::SendUpdaterSpeed(ViewGame& game) {
  if (followed == nullptr) return;
  std::array<uint8_t, 8> payload{};
  ByteWriter(payload.data(), payload.size()).F64(followed->SpeedFactor());
  game.server->SendToSlot(player, client_kind::kSpeed, payload, followed->TargetTick());
}

void ClientView::SendViewMoved(ViewGame& game, uint32_t tick) {
  std::array<uint8_t, 4> payload{};
  ByteWriter(payload.data(), payload.size()).U32(tick);
  game.server->SendToSlot(player, client_kind::kViewMoved, payload, tick);
}

void ClientView::SetTimeRate(ViewGame& game, double speed) {
  if (followed == nullptr || followed->SpeedFactor() == speed) return;
  if (followed->SpeedFactor() == 0.0) sendFull = true;
  DetachIfShared(game, true);
  followed->SetSpeedFactor(speed);
  SendUpdaterSpeed(game);
}

void ClientView::JumpToTick(ViewGame& game, uint32_t t, bool exact) {
  if (followed == nullptr) return;
  const sim::WorldTimeline& world = *game.world;
  cooldownEnd = game.presentTick + game.jumpCooldown;
  sendFull = true;
  jumped = true;

  // The nearest updater at the same speed: the present one first, then the views' own.
  const double speed = followed->SpeedFactor();
  sim::Updater* nearest = nullptr;
  auto consider = [&](sim::Updater* u) {
    if (u == nullptr || u->SpeedFactor() != speed) return;
    if (nearest == nullptr || AbsDiff(u->TargetTick(), t) < AbsDiff(nearest->TargetTick(), t)) nearest = u;
  };
  consider(game.present);
  for (ClientView& view : *game.views)
    if (&view != this && view.followed != game.present) consider(view.followed);
  if (followed != game.present) consider(followed);
  const uint64_t threshold = std::max<uint64_t>(world.Period() / 64, world.Window());
  const bool near = nearest != nullptr && AbsDiff(nearest->TargetTick(), t) <= threshold;

  uint64_t goal = t;
  if (!exact) {
    if (near) {
      if (nearest != followed) {
        Follow(game, nearest);
        SendViewMoved(game, nearest->TargetTick());
      }
      return;
    }
    goal = uint64_t{t} + world.Window() / 2;
  } else if (near && nearest->TargetTick() <= t) {
    if (nearest != followed) {
      Follow(game, nearest);
      SendViewMoved(game, nearest->TargetTick());
    }
    return;
  }
  const uint64_t window = std::max<uint32_t>(world.Window(), 1);
  goal -= goal % window;
  if (goal <= world.Start() || goal + world.Window() >= uint64_t{world.Start()} + world.Period()) return;

  if (followed == game.present || followed->Running() > 1) {
    // The present updater stays with the present: the view takes a free updater.
    sim::Updater* old = followed;
    for (sim::Updater* free : game.playerUpdaters) {
      if (free == nullptr || free->Running() != 0 || free == old) continue;
      Follow(game, free);
      free->SetSpeedFactor(old->SpeedFactor());
      break;
    }
    if (followed == old && old == game.present) return;  // no free updater
  }
  followed->JumpTo(static_cast<uint32_t>(goal));
  SendViewMoved(game, followed->TargetTick());
}

void ClientView::PlaceAtSavedTick(ViewGame& game, uint32_t t) {
  if (followed == nullptr) return;
  cooldownEnd = game.presentTick + game.jumpCooldown;
  sendFull = true;
  jumped = true;
  const double speed = followed->SpeedFactor();
  for (ClientView& view : *game.views) {
    sim::Updater* other = view.followed;
    if (&view == this || other == nullptr || other == game.present || other == followed) continue;
    if (other->TargetTick() != t || other->SpeedFactor() != speed) continue;
    Follow(game, other);
    return;
  }
  if (followed == game.present || followed->Running() > 1) {
    sim::Updater* old = followed;
    for (sim::Updater* free : game.playerUpdaters) {
      if (free == nullptr || free->Running() != 0 || free == old) continue;
      Follow(game, free);
      free->SetSpeedFactor(speed);
      break;
    }
    if (followed == old) return;  // no free updater
  }
  followed->JumpTo(t);
}

// --- energy

bool ClientView::PayPastCommand(const ViewGame& game, uint32_t t) {
  const uint32_t m = game.present->TargetTick();
  if (t >= m) return true;
  const double age = static_cast<double>(m - t);
  const double span = static_cast<double>(static_cast<int64_t>(game.horizon) - static_cast<int64_t>(game.headerValue10)) *
                      game.ticksPerSecond;
  // An environment value of 0 divides as 1, so the cost stays a number.
  const double divisor = std::max<uint16_t>(game.environmentValue, 1);
  const double factor = age >= span ? 2.0 : span / ((span - age) * divisor);
  const double cost = static_cast<float>(energyMaximum * factor);
  if (!std::isfinite(cost) || cost >= energy) return false;
  energy -= cost;
  energySpent += cost;
  informationChanged = true;
  return true;
}

void ClientView::AccountEnergy(ViewGame& game, uint32_t due) {
  jumpAllowed = game.presentTick >= cooldownEnd;
  if (followed == nullptr) return;
  const sim::WorldTimeline& world = *game.world;
  const uint32_t v = followed->TargetTick();
  const uint32_t m = game.present->TargetTick();
  const double d = due;
  if (v == m)
    energy += game.energy.gainInPresent * d * energyRate;
  else if (v < m)
    energy -= game.energy.costInPast * d * energyRate;
  else
    energy -= game.energy.costInFuture * d * energyRate;
  const double speed = followed->SpeedFactor();
  if (speed == 0.0) energy -= game.energy.costWhileStopped * d;
  if (!std::isfinite(energy)) energy = 0.0;
  energy = std::min(energy, energyMaximum);
  bool exhausted = false;
  if (energy < 0.0) {
    energy = 0.0;
    exhausted = followed != game.present;
  }

  const uint64_t start = world.Start();
  const uint64_t end = start + world.Period();
  if (speed < 1.0 && uint64_t{v} <= start + world.Window()) SetTimeRate(game, 1.0);
  else if (speed > 1.0 && v >= end) SetTimeRate(game, 1.0);
  else if (speed > 0.0 && v >= world.Period() && start == 0 && followed != game.present) SetTimeRate(game, 0.0);

  if (exhausted) {
    Follow(game, game.present);
    sendFull = true;
    jumped = true;
    cooldownEnd = game.presentTick + game.jumpCooldown;
    SendUpdaterSpeed(game);
  }
}

// --- commands

bool ClientView::Owns(const sim::Updater& u, uint32_t object) const {
  if (object >= sim::Updater::kObjects || object >= u.World().HighWaterMark() || !u.World().IsUnit(object))
    return false;
  const TimelineRecord* v = u.CursorVersion(object);
  if (v == nullptr) return false;
  const uint32_t p = static_cast<uint32_t>(player);
  return sim::unit::owner.Read(*v) == p || sim::unit::second_owner.Read(*v) == p;
}

bool ClientView::Locked() const {
  if (followed == nullptr) return true;
  const TimelineRecord* state = followed->World().Pool().Find(followed->PlayerState(static_cast<uint32_t>(player)));
  return state != nullptr && (state->words[2] & (1u << 27)) != 0;
}

void ClientView::SendPastCommandNotice(ViewGame& game, uint32_t object) {
  if (!game.displayCommandsInPast || followed == nullptr || followed->TargetTick() >= game.present->TargetTick())
    return;
  const TimelineRecord* v = followed->CursorVersion(object);
  if (v == nullptr) return;
  // The outermost carrier of a carried unit.
  for (int hops = 0; hops < 16 && sim::unit::z.Read(*v) == sim::unit::kCarriedLayer; ++hops) {
    const uint32_t carrier = v->Holder();  // word 4 bits 0-23 of a carried unit
    const TimelineRecord* outer = carrier < sim::Updater::kObjects ? followed->CursorVersion(carrier) : nullptr;
    if (outer == nullptr) break;
    v = outer;
  }
  uint16_t x = 0xFFFF;
  uint16_t y = 0xFFFF;
  if (game.displayCommandsInPastOnMap) {
    const int half = game.types != nullptr ? game.types->GetHalfExtent(sim::unit::class_.Read(*v)) : 0;
    x = static_cast<uint16_t>(sim::unit::x.Read(*v) + half);
    y = static_cast<uint16_t>(sim::unit::y.Read(*v) + half);
  }
  std::array<uint8_t, 5> payload{};
  ByteWriter(payload.data(), payload.size()).U8(static_cast<uint8_t>(player)).U16(x).U16(y);
  game.server->SendToAll(client_kind::kPastCommand, payload);
}

void ClientView::ApplyCommandBatch(ViewGame& game, std::span<const uint8_t> data) {
  if (followed == nullptr || player < 0) return;
  ByteReader in(data);
  const uint32_t count = in.U8();
  const uint32_t p = static_cast<uint32_t>(player);
  const uint32_t P = game.P();
  for (uint32_t item = 0; item < count && in.Ok() && in.Remaining() > 0; ++item) {
    const uint8_t code = in.U8();
    if (code > 15) continue;  // skipped without a payload
    // Every payload is read whole before anything is done; a cut item ends the batch.
    uint32_t object = 0, tick = 0, value = 0, order = 0, index = 0;
    switch (code) {
      case 0: case 1: tick = in.U32(); break;
      case 2: object = in.U16(); order = in.U8(); value = in.U32(); break;
      case 3: object = in.U16(); order = in.U8(); break;
      case 4: object = in.U16(); break;
      case 5: object = in.U16(); tick = in.U32(); break;
      case 6: case 7: case 8: case 9: case 10: case 11: index = in.U8(); break;
      default: break;
    }
    if (!in.Ok()) return;
    const bool locked = Locked();
    const uint32_t viewTick = followed->TargetTick();
    switch (code) {
      case 0:
      case 1:
        if (jumpAllowed) JumpToTick(game, tick, code == 1);
        break;
      case 2:
      case 3: {
        if (locked || !Owns(*followed, object) || !PayPastCommand(game, viewTick)) break;
        SendPastCommandNotice(game, object);
        followed->RecordUnitCommand(p, object, order & 0x3F, code == 2 ? value : 0, code == 2, (order & 0x80) != 0,
                                    (order & 0x40) != 0);
        break;
      }
      case 4:
        focusedObject = static_cast<uint16_t>(object);
        // Script errors of the focused unit are shown to its owner (with AI debugging on).
        if (game.tables != nullptr && p < game.tables->focused.size()) game.tables->focused[p] = focusedObject;
        break;
      case 5: {
        if (locked || !Owns(*followed, object)) break;
        const uint32_t lo = std::min(viewTick, tick);
        const uint32_t hi = std::max(viewTick, tick);
        if (!PayPastCommand(game, lo)) break;
        SendPastCommandNotice(game, object);
        sim::WorldTimeline& world = *game.world;
        const uint32_t chain = world.CommandObject(p);
        world.BeforeChange(lo);  // commands rewritten in place
        for (sim::SlotRef s = world.Head(chain); s != sim::kNoSlot; s = world.Next(s)) {
          TimelineRecord& v = world.Version(s);
          if (v.Tick() > hi) break;
          if (v.Tick() >= lo && (v.words[2] & 0xFFFF) == object) v.words[2] |= 1u << 24;
        }
        break;
      }
      case 6:
        if (index < kBookmarks) bookmarks[index] = viewTick, informationChanged = true;
        break;
      case 7:
        // The cooldown holds jumps away from the present, not the way back (which starts it
        // again): it runs in present ticks, which stand still while the game is paused, so
        // a paused view that had just jumped could not leave that moment until somebody
        // unpaused. Not tied to the pause itself: a playback skips the recorded pauses and
        // must take the same way back.
        if (!jumpAllowed && index < kBookmarks) break;
        if (index < kBookmarks) {
          const uint64_t start = game.world->Start();
          const uint32_t mark = bookmarks[index];
          if (mark > start && mark < start + game.world->Period()) JumpToTick(game, mark, false);
        } else if (followed != game.present) {
          JumpToTick(game, game.present->TargetTick(), false);
        }
        break;
      case 8: case 9: case 10: case 11:
        if (locked || index >= P || !PayPastCommand(game, viewTick)) break;
        if (code <= 9) followed->RecordRelationCommand(p, index, code == 8);
        else followed->RecordSecondRelationCommand(p, index, code == 10);
        break;
      case 12: SetTimeRate(game, 2.0); break;
      case 13: SetTimeRate(game, 0.5); break;
      case 14: SetTimeRate(game, 0.0); break;
      case 15: SetTimeRate(game, 1.0); break;
      default: break;
    }
  }
}

// --- batches

void ClientView::SendEventBatch(ViewGame& game) {
  if (eventBatch.empty()) return;
  eventBatch.push_back(static_cast<uint8_t>(lastItemType));
  game.server->SendToSlot(player, client_kind::kEventBatch, eventBatch);
  eventBatch.clear();
}

void ClientView::AppendEvent(ViewGame& game, uint8_t itemType, std::span<const uint8_t> data) {
  // An item longer than a batch keeps its first 1023 bytes.
  if (data.size() > kBatchBytes - 1) data = data.first(kBatchBytes - 1);
  if (!eventBatch.empty() && (eventBatch.size() + data.size() + 1 > kBatchBytes || itemType != lastItemType))
    SendEventBatch(game);
  eventBatch.insert(eventBatch.end(), data.begin(), data.end());
  lastItemType = itemType;
  if (!data.empty() && (data.back() == '\n' || data.back() == '\r')) SendEventBatch(game);
}

void ClientView::AppendText(uint16_t leadWord, std::span<const uint8_t> text) {
  if (textBatch.empty()) {
    textBatch.push_back(static_cast<uint8_t>(leadWord & 0xFF));
    textBatch.push_back(static_cast<uint8_t>(leadWord >> 8));
  }
  if (textBatch.size() >= kBatchBytes - 1) return;
  // The text and its terminator, cut at the batch's end; the count leaves the terminator out.
  const size_t room = kBatchBytes - 1 - textBatch.size();
  const size_t n = std::min(text.size(), room);
  textBatch.insert(textBatch.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

void ClientView::FlushText(ViewGame& game) {
  if (textBatch.empty()) return;
  game.server->SendToSlot(player, textLengthForm ? client_kind::kTextBatchLengthForm : client_kind::kTextBatch,
                          textBatch);
  textBatch.clear();
  textLengthForm = false;
}

void ClientView::StartText(ViewGame& game, std::span<const uint8_t> text) {
  FlushText(game);
  // The length goes into one byte: a longer text never starts a batch.
  if (text.empty() || text.size() > 255 || text.size() + 2 > kBatchBytes) return;
  textBatch.push_back(static_cast<uint8_t>(text.size()));
  textBatch.insert(textBatch.end(), text.begin(), text.end());
  textLengthForm = true;
}

// --- world update

namespace {

namespace unit = sim::unit;

// The unit fields the items read and change, where the item writer below expects them.
static_assert(unit::action.word == 2 && unit::action.firstBit == 0 && unit::ai_service_time.word == 2 &&
              !unit::ai_service_time.isSigned && unit::ai_service_time.bias == 0);
static_assert(unit::class_.word == 3 && unit::class_.firstBit == 0 && unit::class_.width == 12);
static_assert(unit::owner.word == 3 && unit::owner.firstBit + unit::owner.width == 32);
static_assert(unit::move_marker.word == 7 && unit::start_rotation.word == 9 && unit::rotation.word == 4 &&
              unit::rotation.firstBit == unit::start_rotation.firstBit && unit::rotation.width == unit::start_rotation.width);
static_assert(unit::x.word == 4 && unit::y.word == 4 && !unit::x.isSigned && !unit::y.isSigned && unit::x.bias == 0 &&
              unit::y.bias == 0);

constexpr uint32_t kActionMask = unit::action.Mask();
constexpr uint32_t kBusyShift = unit::ai_service_time.firstBit;
constexpr uint32_t kBusyLow = unit::ai_service_time.LowMask();
constexpr uint32_t kClassMask = unit::class_.Mask();
constexpr uint32_t kStandingAction = 58;
static_assert(kStandingAction <= kActionMask);
// A version's stamp code (bits 28-31 of word 0) is 1-5 exactly when its kind is 1-60, the
// kinds of a present unit; 3 is the code of a refreshed version.
constexpr uint32_t kRefreshedCode = sim::CodeFromKind(sim::RecordKind::Refreshed);
static_assert(sim::KindFromCode(1) == sim::RecordKind::Vanishing && sim::KindFromCode(5) == sim::RecordKind::TimeJump &&
              kRefreshedCode == 3);
constexpr bool PresentCode(uint32_t code) { return code - 1u < 5u; }
constexpr uint32_t KindOfCode(uint32_t code) { return code < 2 ? code : code + 55; }
// Word 5's kind field for each stamp code.
constexpr std::array<uint32_t, 16> kKindWords = [] {
  std::array<uint32_t, 16> words{};
  for (uint32_t code = 0; code < 16; ++code) words[code] = KindOfCode(code) << 16;
  return words;
}();

constexpr std::array<uint8_t, sim::VisibilityState::kBitmapBytes> kEverySeen = [] {
  std::array<uint8_t, sim::VisibilityState::kBitmapBytes> all{};
  all.fill(0xFF);
  return all;
}();
constexpr std::array<uint8_t, sim::VisibilityState::kBitmapBytes> kNoneSeen{};

// Words `first`..`last` of a version, little-endian, from `at` (one copy on a little-endian
// machine).
void PutWords(uint8_t* at, const std::array<uint32_t, 16>& w, int first, int last) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &w[static_cast<size_t>(first)], 4 * static_cast<size_t>(last - first + 1));
  } else {
    for (int i = first; i <= last; ++i, at += 4) WorldUpdateEncoder::Put32(at, w[static_cast<size_t>(i)]);
  }
}

// Item 1: a player's state.
void AddPlayerItem(WorldUpdateEncoder& out, uint32_t p, const TimelineRecord& s) {
  uint8_t* at = out.Item(22);
  at[0] = 1;
  at[1] = static_cast<uint8_t>(p);
  WorldUpdateEncoder::Put32(at + 2, s.words[2]);
  WorldUpdateEncoder::Put32(at + 6, s.words[3]);
  WorldUpdateEncoder::Put32(at + 10, (s.words[4] & 0xFFFF) | ((s.words[10] & 0x7FFF) << 16));
  WorldUpdateEncoder::Put32(at + 14, s.words[5]);
  WorldUpdateEncoder::Put32(at + 18, s.words[9] >> 16);
}

// Item 2: the global object.
void AddWorldItem(WorldUpdateEncoder& out, const TimelineRecord& g) {
  uint8_t* at = out.Item(33);
  at[0] = 2;
  PutWords(at + 1, g.words, 2, 9);
}

// The limit below which a whole number of ticks since arrival is shorter than the marking
// time: `since < markTicks` is `since < ceil(markTicks)` for every `since` below 2^32.
uint64_t MarkLimit(double markTicks) {
  if (!(markTicks > 0.0)) return 0;  // NaN too: nothing is marked
  if (markTicks >= 4294967296.0) return uint64_t{1} << 32;
  return static_cast<uint64_t>(std::ceil(markTicks));
}

// An aiming unit's target word: the target's cell and layer while it stands (kept out of
// the item loop: most units aim at nothing).
[[gnu::noinline]] uint32_t TargetWord(std::span<const sim::SlotRef> cursors, const TimelineRecord* records,
                                      uint32_t recordCount, const ObjectTypeTable& types, uint32_t T, uint32_t other) {
  const sim::SlotRef slot = (other & 0xFFFF) < cursors.size() ? cursors[other & 0xFFFF] : sim::kNoSlot;
  if (slot >= recordCount) return unit::kNoTarget;
  const TimelineRecord& o = records[slot];
  const uint32_t busyEnd = o.Tick() + ((o.words[2] >> kBusyShift) & kBusyLow);
  const bool standing = PresentCode(o.words[0] >> 28) || ((o.words[2] & kActionMask) == 1 && busyEnd > T);
  if (!standing) return unit::kNoTarget;
  const int half = types.GetHalfExtent(o.words[3] & kClassMask);
  const uint32_t x = static_cast<uint32_t>(unit::x.Read(o) + half) & 0xFFF;
  const uint32_t y = static_cast<uint32_t>(unit::y.Read(o) + half) & 0xFFF;
  return x | (y << 12) | (o.words[4] & 0x1F000000u);
}

// Bit a of the result: action a of class `cls` aims (its target word is drawn).
[[gnu::noinline]] uint64_t AimingActions(const ObjectTypeTable& types, uint32_t cls) {
  uint64_t mask = 0;
  if (const ObjectType* type = types.Find(cls)) {
    const size_t n = std::min<size_t>(type->actions.size(), kActionMask + 1);
    for (size_t a = 0; a < n; ++a)
      if (!type->actions[a].HasFlag(4)) mask |= uint64_t{1} << a;
  }
  return mask;
}

// What every unit item of one update reads, taken once: the tables as plain arrays, the
// view's tick, player and seen set, and per class the actions that aim at a target (looked up
// once per class and update). The item writer copies it into locals: a store into the message
// bytes may alias anything, so values reached through memory would be fetched again for
// every unit.
struct UnitItemSource {
  const sim::SlotRef* cursors = nullptr;  // kObjectNumbers entries
  uint32_t cursorCount = 0;
  const TimelineRecord* records = nullptr;
  uint32_t recordCount = 0;
  const uint32_t* arrival = nullptr;
  const uint32_t* ageOrigin = nullptr;
  const uint16_t* number = nullptr;
  const uint8_t* seen = nullptr;  // kBitmapBytes: bit object % 8 of byte object / 8
  const ObjectTypeTable* types = nullptr;
  uint64_t* classes = nullptr;  // per class: the update's serial once known, its aiming actions
  uint32_t classCount = 0;
  uint64_t serial = 0;
  // Bit a % 32 is clear when no class aims with action a (every bit set until the classes are
  // looked up).
  uint32_t anyClassAims = ~0u;
  uint32_t T = 0;
  uint32_t p = 0;
  // A unit arrived `since` ticks ago is marked new when since < markLimit.
  uint64_t markLimit = 0;
  uint32_t end = 0;  // the objects read lie below this
  unsigned lanes = 1;  // ordinary units worked out at once: 1, 4 or 8

  static constexpr size_t kMaxItem = 63;
  static constexpr std::ptrdiff_t kOrdinaryItem = 39;  // item 4 of a seen unit

  UnitItemSource(const ViewGame& game, const sim::Updater& u, uint32_t player, WorldUpdateEncoder& out) {
    const sim::WorldTimeline& world = *game.world;
    const std::span<const sim::SlotRef> cursorTable = u.Cursors().All();
    const std::span<const TimelineRecord> storage = world.Pool().Storage();
    const std::span<const uint32_t> arrivals = world.ArrivalTicks();
    const std::span<const uint32_t> origins = world.AgeOrigins();
    const std::span<const uint16_t> numbers = world.UnitNumbers();
    cursors = cursorTable.data();
    cursorCount = static_cast<uint32_t>(std::min<size_t>(cursorTable.size(), sim::Updater::kObjects));
    records = storage.data();
    recordCount = static_cast<uint32_t>(std::min<size_t>(storage.size(), sim::kNoSlot));
    arrival = arrivals.data();
    ageOrigin = origins.data();
    number = numbers.data();
    const size_t tables = std::min({cursorTable.size(), arrivals.size(), origins.size(), numbers.size(),
                                    size_t{sim::Updater::kObjects}});
    end = static_cast<uint32_t>(std::min<size_t>(world.HighWaterMark(), tables));
    T = u.TargetTick();
    p = player;
    markLimit = MarkLimit(game.markTicks);
    const std::span<const uint8_t> set = u.Visibility().VisibleSet(player);
    seen = game.playback ? kEverySeen.data() : set.size() == kNoneSeen.size() ? set.data() : kNoneSeen.data();

    std::vector<uint64_t>& scratch = out.Scratch();
    types = game.types;
    classCount = types != nullptr ? static_cast<uint32_t>(std::min<size_t>(types->types.size(), kClassMask + 1)) : 0;
    if (scratch.size() < 1 + 2 * size_t{classCount}) scratch.resize(1 + 2 * size_t{classCount}, 0);
    serial = ++scratch[0];
    classes = scratch.data() + 1;
    lanes = std::min(out.UnitLanes(), WorldUpdateEncoder::WidestUnitLanes());
  }

  // Where a run of items ended: the end of its bytes and the first object not written.
  struct RunEnd {
    uint8_t* at;
    uint32_t object;
  };

  // Writes the items of objects `object`..`stop - 1` one after another from `at` (at most
  // kMaxItem bytes each) and returns where it stopped: an item is written only where it surely
  // ends by `limit`, so at least one when `limit - at` is kMaxItem or more. The
  // WorldUpdateEncoder::kScratchBehind bytes behind `limit` may be written as scratch. Item 4 (blank)
  // when absent, 5 when the player does not see it, 3 with all words for its owner while it
  // carries a build queue, else 4.
  // The unit is drawn as at tick T: word 5 becomes the kind, the object and the new-arrival
  // mark; the busy time counts from T; an aiming action's target word holds the target's
  // cell and layer while the target stands; a version not stamped T reads as refreshed, and
  // one whose busy time is over stands.
  RunEnd Write(uint8_t* at, uint32_t object, uint32_t stop, const uint8_t* limit) const {
    if (WideMark()) return WriteRun<true, 1>(at, object, stop, limit);
#if defined(CLIENT_VIEW_EIGHT_LANES)
    if (lanes >= 8)
      return classCount != 0 ? WriteRunEight<true>(at, object, stop, limit) : WriteRunEight<false>(at, object, stop, limit);
#endif
    return lanes >= 4 ? WriteRun<false, 4>(at, object, stop, limit) : WriteRun<false, 1>(at, object, stop, limit);
  }

  // Whether the player sees `object` (below `end`): its item is then the blank one or is drawn
  // with its words, never shorter than kOrdinaryItem bytes.
  bool Seen(uint32_t object) const { return ((seen[object >> 3] >> (object & 7)) & 1) != 0; }

  // Below kNoTick ticks of marking time and of T one compare decides whether a unit is marked
  // new: an object with no arrival (kNoTick) is then kNoTick + 2 or more ticks away, as is
  // `since` kNoTick.
  bool WideMark() const { return markLimit > sim::kNoTick || T >= sim::kNoTick; }

  template <bool kWideMark, unsigned kLanes>
  RunEnd WriteRun(uint8_t* at, uint32_t object, uint32_t stop, const uint8_t* limit) const {
    // Read through a local copy: a store into the message bytes may alias anything, and the
    // copy's fields stay in registers.
    const UnitItemSource self = *this;
    [[maybe_unused]] uint32_t oneByOneUntil = object;
    for (; object < stop; ++object) {
#if defined(__SSE2__)
      if constexpr (!kWideMark && kLanes == 4) {
        // Four ordinary units at once; a group with any other unit goes item by item below.
        if (object >= oneByOneUntil && stop - object >= 4 && limit - at >= 4 * kOrdinaryItem) {
          if (uint8_t* next = self.WriteFourOrdinary(at, object)) {
            at = next;
            object += 3;
            continue;
          }
          oneByOneUntil = object + 4;
        }
      }
#endif
      if (limit - at < static_cast<std::ptrdiff_t>(kMaxItem)) break;
      at = self.WriteOne<kWideMark>(at, object);
    }
    return {at, object};
  }

  // The item of `object` at `at` (room for kMaxItem bytes), returning its end.
  template <bool kWideMark>
  [[gnu::always_inline]] inline uint8_t* WriteOne(uint8_t* at, uint32_t object) const {
    const sim::SlotRef slot = cursors[object];
    const uint32_t unitNumber = number[object];
    if (slot >= recordCount || !PresentCode(records[slot].words[0] >> 28)) [[unlikely]] {
      at[0] = 4;
      WorldUpdateEncoder::Put16(at + 1, static_cast<uint16_t>(unitNumber));
      std::memset(at + 3, 0, 36);
      WorldUpdateEncoder::Put32(at + 7 + 4 * 3, (61u << 16) | (object & 0xFFFF));
      return at + 39;
    }
    const std::array<uint32_t, 16>& w = records[slot].words;
    const uint32_t code = w[0] >> 28;
    const uint32_t tick = w[0] & sim::kTickMask;

    const uint32_t since = T - arrival[object];
    bool marked = since < markLimit;
    if constexpr (kWideMark) marked = marked && arrival[object] != sim::kNoTick && since != sim::kNoTick;
    const uint32_t w5 = (uint32_t{marked} << 31) | kKindWords[code] | (object & 0xFFFF);

    // The busy time left at T, saturated to the field.
    const uint32_t busyEnd = tick + ((w[2] >> kBusyShift) & kBusyLow);
    const uint32_t left = busyEnd > T ? std::min(busyEnd - T, kBusyLow) : 0u;
    uint32_t w2 = (w[2] & ~unit::ai_service_time.Mask()) | (left << kBusyShift);
    uint32_t w7 = w[7];
    uint32_t w9 = w[9];
    const uint32_t action = w[2] & kActionMask;
    const uint32_t cls = w[3] & kClassMask;
    if (cls < classCount && ((AimingOf(cls) >> action) & 1) != 0) [[unlikely]]
      w9 = (w9 & 0xE0000000u) | TargetWord({cursors, cursorCount}, records, recordCount, *types, T, w9);
    // Kinds 1-60 only here: a unit whose busy time is over stands, facing its rotation.
    if (busyEnd <= T && action != 1) {
      w7 &= ~unit::move_marker.Mask();
      w2 = (w2 & ~kActionMask) | kStandingAction;
      w9 = (w9 & ~unit::start_rotation.Mask()) | (w[4] & unit::rotation.Mask());
    }

    if (((seen[object >> 3] >> (object & 7)) & 1) == 0) [[unlikely]] {
      const uint32_t shownCode = tick != T ? kRefreshedCode : code;
      const uint32_t e1 = (w2 & 0x3FFFFFFu) | (((w[6] >> 25) & 3u) << 26) | (w[3] & 0xF0000000u);
      const uint32_t e2 = ((object & 0xFFFF) << 12) | (w[3] & 0xFFFu) | (w[8] & 0xF0000000u);
      const uint32_t e4 = (w[6] & 0x1FFFFFFu) | (shownCode << 25) | (w7 & 0xE0000000u);
      at[0] = 5;
      WorldUpdateEncoder::Put32(at + 1, e1);
      WorldUpdateEncoder::Put32(at + 5, e2);
      WorldUpdateEncoder::Put32(at + 9, w[4]);
      WorldUpdateEncoder::Put32(at + 13, e4);
      WorldUpdateEncoder::Put32(at + 17, w9);
      return at + 21;
    }
    const uint32_t age = T - ageOrigin[object];
    const bool all = (w[3] >> unit::owner.firstBit) == p && (w[10] >> 29) != 0;
    // Form, unit number and age in one store; its eighth byte is the first of the words.
    WorldUpdateEncoder::Put64(at, (all ? 3u : 4u) | (uint64_t{unitNumber} << 8) | (uint64_t{age} << 24));
    PutWords(at + 7, w, 2, 9);
    if (all) [[unlikely]]
      PutWords(at + 7 + 4 * 8, w, 10, 15);
    WorldUpdateEncoder::Put32(at + 7, w2);
    WorldUpdateEncoder::Put32(at + 7 + 4 * (5 - 2), w5);
    WorldUpdateEncoder::Put32(at + 7 + 4 * (7 - 2), w7);
    WorldUpdateEncoder::Put32(at + 7 + 4 * (9 - 2), w9);
    return at + (all ? 63 : 39);
  }

  // Before the runs of a full update over `units` objects, where eight units go at a time: the
  // actions any class aims with, so that a group whose actions none aims with skips the
  // look-up by class. Left out where the classes outnumber the groups. Out of line: inlined, it
  // cost the change update's loop about one instruction per unit.
  [[gnu::noinline]] void PrepareRuns(uint32_t units) {
#if defined(CLIENT_VIEW_EIGHT_LANES)
    if (lanes < 8 || WideMark() || classCount == 0 || classCount > units / 8) return;
    uint64_t any = 0;
    for (uint32_t cls = 0; cls < classCount; ++cls) any |= AimingOf(cls);
    anyClassAims = static_cast<uint32_t>(any) | static_cast<uint32_t>(any >> 32);
#else
    static_cast<void>(units);
#endif
  }

  // The actions of class `cls` (below classCount) that aim, looked up once per update.
  [[gnu::always_inline]] inline uint64_t AimingOf(uint32_t cls) const {
    uint64_t* entry = classes + 2 * size_t{cls};
    if (entry[0] != serial) [[unlikely]] {
      entry[1] = AimingActions(*types, cls);
      entry[0] = serial;
    }
    return entry[1];
  }

#if defined(__SSE2__)
  // The items of objects `object`..`object + 3` when all four are ordinary: present, seen by
  // the player, not drawn with all words, not aiming; their fields are worked out four at a
  // time, one unit per lane. Null, with nothing written, when any of them is not. Only for
  // marking times and T below kNoTick (as `WriteRun<false>`).
  uint8_t* WriteFourOrdinary(uint8_t* at, uint32_t object) const {
    const uint32_t shift = object & 7;
    const uint32_t seenBits = (seen[object >> 3] | (uint32_t{seen[(object + 3) >> 3]} << 8)) >> shift;
    if ((seenBits & 0xF) != 0xF) return nullptr;
    const sim::SlotRef s0 = cursors[object], s1 = cursors[object + 1], s2 = cursors[object + 2],
                       s3 = cursors[object + 3];
    if (std::max({s0, s1, s2, s3}) >= recordCount) return nullptr;
    const TimelineRecord* const r[4] = {records + s0, records + s1, records + s2, records + s3};
    if (classCount != 0) {
      for (const TimelineRecord* v : r) {
        const uint32_t cls = v->words[3] & kClassMask;
        if (cls < classCount && ((AimingOf(cls) >> (v->words[2] & kActionMask)) & 1) != 0) return nullptr;
      }
    }

    const auto row = [&](int k, int quarter) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(r[k]->words.data()) + quarter);
    };
    // Words 0-3, 4-7 and 8-11 of the four versions, one unit per lane.
    __m128i w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11;
    Transpose(row(0, 0), row(1, 0), row(2, 0), row(3, 0), w0, w1, w2, w3);
    Transpose(row(0, 1), row(1, 1), row(2, 1), row(3, 1), w4, w5, w6, w7);
    Transpose(row(0, 2), row(1, 2), row(2, 2), row(3, 2), w8, w9, w10, w11);
    const auto all = [](uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); };
    const auto select = [](__m128i mask, __m128i a, __m128i b) {
      return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };

    // Present (stamp codes 1-5) and not drawn with all words, or the item-by-item path.
    const __m128i code = _mm_srli_epi32(w0, 28);
    const __m128i present = _mm_and_si128(_mm_cmpgt_epi32(code, _mm_setzero_si128()), _mm_cmpgt_epi32(all(6), code));
    const __m128i allWords =
        _mm_andnot_si128(_mm_cmpeq_epi32(_mm_srli_epi32(w10, 29), _mm_setzero_si128()),
                         _mm_cmpeq_epi32(_mm_srli_epi32(w3, unit::owner.firstBit), all(p)));
    if (_mm_movemask_epi8(_mm_andnot_si128(allWords, present)) != 0xFFFF) return nullptr;

    const __m128i t = all(T);
    // Word 5: the new-arrival mark (since < markLimit, unsigned, both below 2^32 here), the
    // kind and the object.
    const __m128i since = _mm_sub_epi32(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(arrival + object)));
    const __m128i marked = _mm_cmpgt_epi32(all(static_cast<uint32_t>(markLimit) ^ 0x80000000u),
                                           _mm_xor_si128(since, all(0x80000000u)));
    const __m128i kind = _mm_add_epi32(code, _mm_and_si128(_mm_cmpgt_epi32(code, all(1)), all(55)));
    const __m128i objects = _mm_and_si128(
        _mm_add_epi32(all(object), _mm_setr_epi32(0, 1, 2, 3)), all(0xFFFF));
    const __m128i n5 = _mm_or_si128(_mm_or_si128(_mm_and_si128(marked, all(0x80000000u)), _mm_slli_epi32(kind, 16)),
                                    objects);
    // The busy time left at T, saturated to the field (ticks, T and busy ends below 2^31).
    const __m128i busyEnd =
        _mm_add_epi32(_mm_and_si128(w0, all(sim::kTickMask)), _mm_and_si128(_mm_srli_epi32(w2, kBusyShift), all(kBusyLow)));
    __m128i left = _mm_sub_epi32(busyEnd, t);
    left = select(_mm_cmpgt_epi32(left, all(kBusyLow)), all(kBusyLow), left);
    left = _mm_and_si128(left, _mm_cmpgt_epi32(left, _mm_setzero_si128()));
    __m128i n2 = _mm_or_si128(_mm_andnot_si128(all(unit::ai_service_time.Mask()), w2), _mm_slli_epi32(left, kBusyShift));
    // A unit whose busy time is over and whose action is not 1 stands, facing its rotation.
    const __m128i busy = _mm_or_si128(_mm_cmpgt_epi32(busyEnd, t),
                                      _mm_cmpeq_epi32(_mm_and_si128(w2, all(kActionMask)), all(1)));
    n2 = select(busy, n2, _mm_or_si128(_mm_andnot_si128(all(kActionMask), n2), all(kStandingAction)));
    const __m128i n7 = select(busy, w7, _mm_andnot_si128(all(unit::move_marker.Mask()), w7));
    const __m128i n9 = select(busy, w9,
                              _mm_or_si128(_mm_andnot_si128(all(unit::start_rotation.Mask()), w9),
                                           _mm_and_si128(w4, all(unit::rotation.Mask()))));

    __m128i a[4], b[4];
    Transpose(n2, w3, w4, n5, a[0], a[1], a[2], a[3]);
    Transpose(w6, n7, w8, n9, b[0], b[1], b[2], b[3]);
    for (uint32_t k = 0; k < 4; ++k, at += kOrdinaryItem) {
      const uint32_t age = T - ageOrigin[object + k];
      // Form, unit number and age in one store; its eighth byte is the first of the words.
      WorldUpdateEncoder::Put64(at, 4u | (uint64_t{number[object + k]} << 8) | (uint64_t{age} << 24));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 7), a[k]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 23), b[k]);
    }
    return at;
  }

  // Rows x0-x3 of four words each into columns c0-c3 (c0 holds word 0 of each row).
  static void Transpose(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i& c0, __m128i& c1, __m128i& c2,
                        __m128i& c3) {
    const __m128i t0 = _mm_unpacklo_epi32(x0, x1);
    const __m128i t1 = _mm_unpacklo_epi32(x2, x3);
    const __m128i t2 = _mm_unpackhi_epi32(x0, x1);
    const __m128i t3 = _mm_unpackhi_epi32(x2, x3);
    c0 = _mm_unpacklo_epi64(t0, t1);
    c1 = _mm_unpackhi_epi64(t0, t1);
    c2 = _mm_unpacklo_epi64(t2, t3);
    c3 = _mm_unpackhi_epi64(t2, t3);
  }
#endif

#if defined(CLIENT_VIEW_EIGHT_LANES)
  // As WriteRun<false, 4>, with eight ordinary units at a time; runs of other units go item by
  // item. Only where the processor has AVX2; `kTyped` where there are unit types (classCount
  // above 0).
  template <bool kTyped>
  [[gnu::target("avx2")]] RunEnd WriteRunEight(uint8_t* at, uint32_t object, uint32_t stop, const uint8_t* limit) const {
    const UnitItemSource self = *this;
    uint32_t oneByOneUntil = object;
    while (object < stop) {
      if (object >= oneByOneUntil && stop - object >= 8) {
        // At most as many ordinary items as surely end by `limit`.
        const std::ptrdiff_t room = (limit - at) / kOrdinaryItem;
        if (room > 0) {
          uint32_t plain = 0;
          const uint32_t written = self.WriteEightOrdinary<kTyped>(
              at, object, static_cast<uint32_t>(std::min<std::ptrdiff_t>(room, 8)), plain);
          if (written != 0) {
            at += written * kOrdinaryItem;
            object += written;
            continue;
          }
          oneByOneUntil = object + plain;
        }
      }
      if (limit - at < static_cast<std::ptrdiff_t>(kMaxItem)) break;
      at = self.WriteOne<false>(at, object);
      ++object;
    }
    return {at, object};
  }

  // The items of the ordinary units (as WriteFourOrdinary) that lead objects
  // `object`..`object + 7`, at most `fit` of them, their fields worked out eight at a time, one
  // unit per lane. Returns how many were written; when none (the first unit is not ordinary),
  // `plain` is how many units from `object` to write item by item before the next try.
  template <bool kTyped>
  [[gnu::target("avx2"), gnu::always_inline]] inline uint32_t WriteEightOrdinary(uint8_t* at, uint32_t object,
                                                                                uint32_t fit,
                                                                                uint32_t& plain) const {
    const uint32_t seenBits = ((seen[object >> 3] | (uint32_t{seen[(object + 7) >> 3]} << 8)) >> (object & 7)) & 0xFF;
    if ((seenBits & 1) == 0) {
      plain = static_cast<uint32_t>(std::countr_zero(seenBits | 0x100));
      return 0;
    }
    // Units whose version lies outside the records are not ordinary; their lanes read the
    // first unit's version instead.
    const __m256i slots = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cursors + object));
    const uint32_t badSlots = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_max_epu32(slots, Lanes8(recordCount)), slots))));
    sim::SlotRef s[8];
    #pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k) s[k] = cursors[object + k];
    if (badSlots != 0) [[unlikely]] {
      if ((badSlots & 1) != 0) {
        plain = static_cast<uint32_t>(std::countr_zero(~badSlots));
        return 0;
      }
      #pragma GCC unroll 8
      for (uint32_t k = 1; k < 8; ++k)
        if ((badSlots >> k) & 1) s[k] = s[0];
    }
    const uint32_t* r[8];
    #pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k) r[k] = records[s[k]].words.data();

    // Words 0, 2, 3, 4, 7, 9 and 10 of the eight versions, units 0-3 in the low half and 4-7
    // in the high half, from quarters of two versions at a time.
    const __m256i x0 = Quarters(r[0], r[4], 0), x1 = Quarters(r[1], r[5], 0), x2 = Quarters(r[2], r[6], 0),
                  x3 = Quarters(r[3], r[7], 0);
    const __m256i x01 = _mm256_unpackhi_epi32(x0, x1), x23 = _mm256_unpackhi_epi32(x2, x3);
    const __m256i w0 = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(x0, x1), _mm256_unpacklo_epi32(x2, x3));
    const __m256i w2 = _mm256_unpacklo_epi64(x01, x23);
    const __m256i w3 = _mm256_unpackhi_epi64(x01, x23);
    const __m256i z0 = Quarters(r[0], r[4], 4), z1 = Quarters(r[1], r[5], 4), z2 = Quarters(r[2], r[6], 4),
                  z3 = Quarters(r[3], r[7], 4);
    const __m256i w4 = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(z0, z1), _mm256_unpacklo_epi32(z2, z3));
    const __m256i w7 = _mm256_unpackhi_epi64(_mm256_unpackhi_epi32(z0, z1), _mm256_unpackhi_epi32(z2, z3));
    const __m256i y0 = Quarters(r[0], r[4], 8), y1 = Quarters(r[1], r[5], 8), y2 = Quarters(r[2], r[6], 8),
                  y3 = Quarters(r[3], r[7], 8);
    const __m256i w9 = _mm256_unpackhi_epi64(_mm256_unpacklo_epi32(y0, y1), _mm256_unpacklo_epi32(y2, y3));
    const __m256i w10 = _mm256_unpacklo_epi64(_mm256_unpackhi_epi32(y0, y1), _mm256_unpackhi_epi32(y2, y3));

    // Ordinary: seen, present (stamp codes 1-5), not drawn with all words, not aiming.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i code = _mm256_srli_epi32(w0, 28);
    const __m256i present = _mm256_and_si256(_mm256_cmpgt_epi32(code, zero), _mm256_cmpgt_epi32(Lanes8(6), code));
    const __m256i allWords =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(w10, 29), zero),
                            _mm256_cmpeq_epi32(_mm256_srli_epi32(w3, unit::owner.firstBit), Lanes8(p)));
    uint32_t ok = seenBits & ~badSlots &
                  static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(allWords, present))));
    if constexpr (kTyped) {
      // Lanes whose action no class aims with aim at nothing, whatever their class.
      const __m256i maybe = _mm256_srlv_epi32(Lanes8(anyClassAims), _mm256_and_si256(w2, Lanes8(31)));
      if ((ok & static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(maybe, 31))))) != 0)
        ok &= ~AimingLanes(r, w3, _mm256_and_si256(w2, Lanes8(kActionMask)), ok);
    }
    const uint32_t leading = static_cast<uint32_t>(std::countr_zero(~ok));
    if (leading == 0) {
      plain = static_cast<uint32_t>(std::countr_zero(ok | 0x100));
      return 0;
    }
    const uint32_t n = std::min(leading, fit);

    const __m256i t = Lanes8(T);
    // Word 5: the new-arrival mark (since < markLimit, unsigned, both below 2^32 here), the
    // kind and the object.
    const __m256i since = _mm256_sub_epi32(t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(arrival + object)));
    const __m256i notMarked =
        _mm256_cmpeq_epi32(_mm256_max_epu32(since, Lanes8(static_cast<uint32_t>(markLimit))), since);
    const __m256i kind = _mm256_add_epi32(code, _mm256_and_si256(_mm256_cmpgt_epi32(code, Lanes8(1)), Lanes8(55)));
    const __m256i objects =
        _mm256_and_si256(_mm256_add_epi32(Lanes8(object), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)), Lanes8(0xFFFF));
    const __m256i n5 = _mm256_or_si256(
        _mm256_or_si256(_mm256_andnot_si256(notMarked, Lanes8(0x80000000u)), _mm256_slli_epi32(kind, 16)), objects);
    // The busy time left at T, saturated to the field (ticks, T and busy ends below 2^31).
    const __m256i busyEnd = _mm256_add_epi32(_mm256_and_si256(w0, Lanes8(sim::kTickMask)),
                                             _mm256_and_si256(_mm256_srli_epi32(w2, kBusyShift), Lanes8(kBusyLow)));
    const __m256i left = _mm256_max_epi32(_mm256_min_epi32(_mm256_sub_epi32(busyEnd, t), Lanes8(kBusyLow)), zero);
    const __m256i n2 = _mm256_or_si256(_mm256_andnot_si256(Lanes8(unit::ai_service_time.Mask()), w2),
                                       _mm256_slli_epi32(left, kBusyShift));
    // A unit whose busy time is over and whose action is not 1 stands, facing its rotation.
    const __m256i busy = _mm256_or_si256(_mm256_cmpgt_epi32(busyEnd, t),
                                         _mm256_cmpeq_epi32(_mm256_and_si256(w2, Lanes8(kActionMask)), Lanes8(1)));
    const __m256i m2 = _mm256_blendv_epi8(
        _mm256_or_si256(_mm256_andnot_si256(Lanes8(kActionMask), n2), Lanes8(kStandingAction)), n2, busy);
    const __m256i m7 = _mm256_blendv_epi8(_mm256_andnot_si256(Lanes8(unit::move_marker.Mask()), w7), w7, busy);
    const __m256i m9 = _mm256_blendv_epi8(_mm256_or_si256(_mm256_andnot_si256(Lanes8(unit::start_rotation.Mask()), w9),
                                                          _mm256_and_si256(w4, Lanes8(unit::rotation.Mask()))),
                                          w9, busy);

    // Words 2, 5, 7 and 9 of each unit side by side: units 0-3 in the low halves of u[0]-u[3],
    // units 4-7 in their high halves.
    const __m256i a = _mm256_unpacklo_epi32(m2, n5), b = _mm256_unpacklo_epi32(m7, m9);
    const __m256i c = _mm256_unpackhi_epi32(m2, n5), d = _mm256_unpackhi_epi32(m7, m9);
    const __m256i u[4] = {_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b), _mm256_unpacklo_epi64(c, d),
                          _mm256_unpackhi_epi64(c, d)};
    // Form 4, unit number and age: eight bytes per unit, units 0, 1, 4, 5 in h0 and 2, 3, 6, 7
    // in h1.
    const __m256i age = _mm256_sub_epi32(t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ageOrigin + object)));
    const __m256i unitNumber = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(number + object)));
    const __m256i low = _mm256_or_si256(_mm256_or_si256(Lanes8(4), _mm256_slli_epi32(unitNumber, 8)),
                                        _mm256_slli_epi32(age, 24));
    const __m256i high = _mm256_srli_epi32(age, 8);
    const __m256i h0 = _mm256_unpacklo_epi32(low, high), h1 = _mm256_unpackhi_epi32(low, high);
    const __m128i heads[4] = {_mm256_castsi256_si128(h0), _mm256_castsi256_si128(h1), _mm256_extracti128_si256(h0, 1),
                              _mm256_extracti128_si256(h1, 1)};
    // All eight written in place by one unrolled run (a counted loop indexed the lanes and
    // kept them in memory); only the first n are taken. The rest end by `limit` or lie in the
    // scratch bytes behind it (the first item ends by `limit`, so the eighth ends at most seven
    // items behind it), which the next items or messages overwrite.
    static_assert(7 * kOrdinaryItem <= static_cast<std::ptrdiff_t>(WorldUpdateEncoder::kScratchBehind));
    PutEight(at, heads, r, u);
    return n;
  }

  // The lanes among `ok` whose unit's action aims: the first unit's class in all lanes at
  // once, other classes with a type one by one.
  [[gnu::target("avx2"), gnu::always_inline]] inline uint32_t AimingLanes(const uint32_t* const* r, __m256i w3,
                                                                      __m256i action, uint32_t ok) const {
    const __m256i cls = _mm256_and_si256(w3, Lanes8(kClassMask));
    const uint32_t first = r[0][3] & kClassMask;
    const uint64_t aims = first < classCount ? AimingOf(first) : 0;
    const __m256i bit =
        _mm256_or_si256(_mm256_srlv_epi32(Lanes8(static_cast<uint32_t>(aims)), action),
                        _mm256_srlv_epi32(Lanes8(static_cast<uint32_t>(aims >> 32)), _mm256_sub_epi32(action, Lanes8(32))));
    const __m256i same = _mm256_cmpeq_epi32(cls, Lanes8(first));
    uint32_t aiming = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(same, _mm256_slli_epi32(bit, 31)))));
    uint32_t others = ok & static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
                               _mm256_andnot_si256(same, _mm256_cmpgt_epi32(Lanes8(classCount), cls)))));
    for (; others != 0; others &= others - 1) {
      const int k = std::countr_zero(others);
      if ((AimingOf(r[k][3] & kClassMask) >> (r[k][2] & kActionMask)) & 1) aiming |= 1u << k;
    }
    return aiming;
  }

  [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i Lanes8(uint32_t v) {
    return _mm256_set1_epi32(static_cast<int>(v));
  }

  // Words `first`..`first + 3` of version `lo` in the low half and of `hi` in the high half.
  [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i Quarters(const uint32_t* lo, const uint32_t* hi,
                                                                             int first) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + first))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + first)), 1);
  }

  // Eight ordinary items from `at`: the lanes worked out by WriteEightOrdinary.
  [[gnu::target("avx2"), gnu::always_inline]] static inline void PutEight(uint8_t* at, const __m128i (&heads)[4],
                                                                          const uint32_t* const (&r)[8],
                                                                          const __m256i (&u)[4]) {
    const __m256i lowUnit = _mm256_setr_epi32(0, 0, 0, 1, 0, 2, 0, 3);
    const __m256i highUnit = _mm256_setr_epi32(4, 4, 4, 5, 4, 6, 4, 7);
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k)
      PutOrdinary(at + k * kOrdinaryItem, heads[k >> 1], (k & 1) != 0, r[k], u[k & 3], k < 4 ? lowUnit : highUnit);
  }

  // One ordinary item: its first eight bytes (`head`'s second half when `second`), then words
  // 2-9 of `words` with words 2, 5, 7 and 9 from the lanes of `unit` that `index` picks.
  [[gnu::target("avx2"), gnu::always_inline]] static inline void PutOrdinary(uint8_t* at, __m128i head, bool second,
                                                                             const uint32_t* words, __m256i unit,
                                                                             __m256i index) {
    if (second)
      _mm_storeh_pd(reinterpret_cast<double*>(at), _mm_castsi128_pd(head));
    else
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), head);
    const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 7),
                        _mm256_blend_epi32(row, _mm256_permutevar8x32_epi32(unit, index), 0xA9));
  }
#endif

  // One item through the encoder's checked path (it may close the open message first).
  void Add(WorldUpdateEncoder& out, uint32_t object) const {
    std::array<uint8_t, kMaxItem> item;
    const uint8_t* end = WideMark() ? WriteOne<true>(item.data(), object) : WriteOne<false>(item.data(), object);
    const size_t size = static_cast<size_t>(end - item.data());
    std::memcpy(out.Item(size), item.data(), size);
  }
};

}  // namespace

bool ClientView::EncodeWorldUpdate(const ViewGame& game, WorldUpdateEncoder& out) const {
  if (followed == nullptr || player < 0) return false;
  const sim::Updater& u = *followed;
  const sim::WorldTimeline& world = *game.world;
  const uint32_t T = u.TargetTick();
  const uint32_t p = static_cast<uint32_t>(player);
  const uint32_t P = game.P();
  const sim::RecordPool& pool = world.Pool();
  const uint32_t session = game.server->SessionId();
  UnitItemSource units(game, u, p, out);
  const uint32_t first = world.FirstUnitObject();

  const bool full = sendFull || u.Merged() || u.Resync() || u.Jumped();
  if (full) {
    out.Start(session, u.Merged() || jumped ? client_kind::kFullAfterJump : client_kind::kFull, T);
    for (uint32_t q = 0; q < P; ++q)
      if (const TimelineRecord* s = pool.Find(u.PlayerState(q))) AddPlayerItem(out, q, *s);
    if (const TimelineRecord* g = u.CursorVersion(world.GlobalObject())) AddWorldItem(out, *g);
    // Every unit, in runs of items that surely fit the open message (each item is written
    // only where it ends within the message's bytes, and no more items than it may still
    // hold); the item at a message's end goes through the checked path, which closes the
    // message where the item does not fit.
    units.PrepareRuns(units.end > first ? units.end - first : 0);
    uint32_t object = first;
    while (object < units.end) {
      // A seen unit's item is never shorter than an ordinary one: where that does not fit,
      // the message is closed before the run, so the item opens the next one by the run.
      if (units.Seen(object)) out.MakeRoom(UnitItemSource::kOrdinaryItem);
      const uint32_t stop = object + static_cast<uint32_t>(std::min<size_t>(out.Room(1), units.end - object));
      const auto run = units.Write(out.Cursor(), object, stop, out.MessageEnd());
      if (run.object == object) {
        units.Add(out, object++);
        continue;
      }
      out.Commit(run.at, run.object - object);
      object = run.object;
    }
    *out.Item(1) = 0;  // the end of the update
  } else {
    out.Start(session, u.IsNearNext() || jumped ? client_kind::kChangesCatchingUp : client_kind::kChanges, T);
    for (uint32_t q = 0; q < P; ++q) {
      const int32_t object = world.PlayerStateObject(q);
      if (object < 0 || !u.IsChanged(static_cast<uint32_t>(object))) continue;
      if (const TimelineRecord* s = pool.Find(u.PlayerState(q))) AddPlayerItem(out, q, *s);
    }
    if (u.IsChanged(world.GlobalObject()))
      if (const TimelineRecord* g = u.CursorVersion(world.GlobalObject())) AddWorldItem(out, *g);
    for (uint32_t object = first; object < units.end; ++object) {
      if (u.CursorVersion(object) == nullptr) continue;
      bool send = u.IsChanged(object) || u.IsVisible(p, object) != u.WasVisible(p, object);
      const uint32_t arrival = world.ArrivalTick(object);
      if (!send && arrival != sim::kNoTick && static_cast<double>(T - arrival) == game.markTicks) send = true;
      if (send) units.Add(out, object);
    }
  }
  out.Finish();
  return out.ItemCount() > 0;
}

bool ClientView::SendWorldUpdate(ViewGame& game) {
  if (followed == nullptr || player < 0 || !game.server->IsPlayerJoined(player)) return false;
  const uint32_t T = followed->TargetTick();
  if (T == lastSentTick && !followed->Merged() && !sendFull) return false;
  if (!EncodeWorldUpdate(game, update_)) return false;
  // Every message is queued, then the queue is sent in as few sends as it takes; a message
  // the send buffer has no room for is dropped by the server, which is noted.
  bool dropped = false;
  for (size_t i = 0; i < update_.MessageCount(); ++i)
    if (!game.server->QueueFramedToSlot(player, update_.Message(i))) dropped = true;
  const int slot = game.server->SlotOfPlayer(player);
  if (slot >= 0) game.server->FlushSlot(slot);
  if (dropped) {
    // A message the send buffer refused: the whole world goes again on the next pass.
    sendFull = true;
    return true;
  }
  lastSentTick = T;
  sendFull = false;
  jumped = false;
  return true;
}

void ClientView::SendPlayerInformation(ViewGame& game) {
  if (followed == nullptr || player < 0 || !game.server->IsPlayerJoined(player)) return;
  const sim::WorldTimeline& world = *game.world;
  const uint32_t P = game.P();
  const uint32_t v = followed->TargetTick();
  const uint32_t m = game.present->TargetTick();
  std::vector<uint8_t> payload;
  ByteWriter out(payload);
  uint8_t flags = 0;
  if (jumpAllowed) flags |= 1;
  if (v > m) flags |= 2;
  if (v < m) flags |= 4;
  if (game.paused) flags |= 8;
  out.U8(flags).F64(energy).U32(m);
  for (uint32_t q = 0; q < P; ++q) {
    const ClientView& other = (*game.views)[q];
    const bool shown = (((game.rosterMask >> q) & 1) != 0 || q == static_cast<uint32_t>(player)) && other.followed;
    out.U32(shown ? other.followed->TargetTick() : sim::kNoTick);
  }
  for (const sim::Updater* e : game.extra) out.U32(e->TargetTick());
  for (uint32_t mark : bookmarks) out.U32(mark > world.Start() ? mark : 0xFFFFFFFFu);
  AppendHistoryGraph(game, player, payload);
  uint16_t allies = 0;
  uint16_t sharing = 0;
  for (uint32_t q = 0; q < P && q < 15; ++q) {
    const TimelineRecord* s = world.Pool().Find(followed->PlayerState(q));
    if (s == nullptr) continue;
    if ((s->words[5] >> player) & 1) allies |= static_cast<uint16_t>(1u << q);
    if ((s->words[10] >> player) & 1) sharing |= static_cast<uint16_t>(1u << q);
  }
  out.U16(allies).U16(sharing).U16(static_cast<uint16_t>(timeoutsLeft));
  out.U8(game.pausingPlayer);
  if (game.pausingPlayer != 255)
    out.U32(game.timeoutInProgress ? game.timeoutDurationMs + game.timeoutStartMs - game.nowMs : 0xFFFFFFFFu);
  const double capacity = world.Pool().Capacity();
  out.F32(capacity > 0 ? static_cast<float>(world.Pool().UsedCount() / capacity) : 0.0f);
  game.server->SendToSlot(player, client_kind::kPlayerInformation, payload, v);
  informationChanged = false;
}

// --- save requests

std::string SaveRequestPath(std::span<const uint8_t> data, const std::string& profilesFolder) {
  if (data.empty() || data.back() != 0 || profilesFolder.empty()) return {};
  const std::string text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  if (text.empty() || text.find('\0') != std::string::npos) return {};
  if (text.size() < 5 || text.compare(text.size() - 4, 4, ".sts") != 0) return {};
  const std::filesystem::path path(text);
  for (const auto& part : path)
    if (part == "..") return {};
  const std::filesystem::path folder = std::filesystem::path(profilesFolder).lexically_normal();
  const std::filesystem::path full = (path.is_absolute() ? path : folder / path).lexically_normal();
  // Inside the folder: the folder's parts, then at least a file name.
  auto f = folder.begin();
  auto p = full.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == full.end() || *p != *f) return {};
  }
  if (p == full.end()) return {};
  return full.string();
}
