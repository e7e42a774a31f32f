// A player's view: commands, time travel, energy, batches and the messages to its client.
#include "host/ClientView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "net/MessageHeader.h"
#include "sim/PlayerTotals.h"
#include "sim/UnitFields.h"

using sim::TimelineRecord;

namespace {

uint64_t AbsDiff(uint32_t a, uint32_t b) { return a > b ? uint64_t{a} - b : uint64_t{b} - a; }

// Bits `first`..`first + width - 1` of a word.
uint32_t Bits(uint32_t word, unsigned first, unsigned width) {
  return (word >> first) & ((width >= 32 ? 0u : (1u << width)) - 1u);
}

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
        for (sim::SlotRef s = world.Head(chain); s != sim::kNoSlot; s = world.Next(s)) {
          TimelineRecord& v = world.Version(s);
          if (v.Tick() > hi) break;
          if (v.Tick() >= lo && (v.words[2] & 0xFFFF) == object) v.words[2] |= 1u << 24;
        }
        break;
      }
      case 6:
        if (index < kBookmarks) bookmarks[index] = viewTick;
        break;
      case 7:
        if (!jumpAllowed) break;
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

// Word `f.word` with the field `f` set to `value`, saturated as the field's own Write does.
constexpr uint32_t WithField(uint32_t word, const sim::FieldSpec& f, int64_t value) {
  const int64_t clamped = value < f.Min() ? f.Min() : value > f.Max() ? f.Max() : value;
  return (word & ~f.Mask()) | ((static_cast<uint32_t>(static_cast<uint64_t>(clamped + f.bias)) & f.LowMask())
                               << f.firstBit);
}

// The words of a unit version that the client's drawing changes at tick T; the others go as
// the version holds them.
struct DrawnWords {
  uint32_t w0, w2, w5, w7, w9;
};
static_assert(sim::unit::ai_service_time.word == 2 && sim::unit::action.word == 2 &&
              sim::unit::move_marker.word == 7 && sim::unit::start_rotation.word == 9);

// The unit version as the client draws it at tick T (see the item layouts below): word 5
// becomes the kind, the object and the new-arrival mark; the busy time counts from T; an
// aiming action's target word holds the target's cell and layer while the target stands;
// a version not stamped T reads as refreshed, and one whose busy time is over stands.
inline DrawnWords TransformUnit(const ViewGame& game, const sim::Updater& u, uint32_t object, const TimelineRecord& v,
                                uint32_t T) {
  namespace unit = sim::unit;
  const sim::WorldTimeline& world = *game.world;
  DrawnWords d{v.words[0], v.words[2], 0, v.words[7], v.words[9]};
  const unsigned kind = v.KindNumber();
  uint32_t ap = (static_cast<uint32_t>(kind) << 16) | (object & 0xFFFF);
  const uint32_t arrival = world.ArrivalTick(object);
  if (arrival != sim::kNoTick) {
    const uint32_t since = T - arrival;
    if (since != sim::kNoTick && static_cast<double>(since) < game.markTicks) ap |= 0x80000000u;
  }
  d.w5 = ap;

  const uint32_t stamp = v.Tick();
  const auto busyUntil = [](const TimelineRecord& r) { return uint64_t{r.Tick()} + unit::ai_service_time.Read(r); };
  const uint64_t busyEnd = busyUntil(v);
  d.w2 = WithField(d.w2, unit::ai_service_time, busyEnd > T ? static_cast<int64_t>(busyEnd - T) : 0);

  const uint32_t action = unit::action.Read(v);
  const ObjectType* type = game.types != nullptr ? game.types->Find(unit::class_.Read(v)) : nullptr;
  if (type != nullptr && action < type->actions.size() && !type->actions[action].HasFlag(4)) {
    uint32_t target = sim::unit::kNoTarget;
    const uint32_t other = v.words[9] & 0xFFFF;
    const TimelineRecord* o = other < sim::Updater::kObjects ? u.CursorVersion(other) : nullptr;
    if (o != nullptr) {
      const unsigned k = o->KindNumber();
      const bool standing = (k >= 1 && k <= 60) || (unit::action.Read(*o) == 1 && busyUntil(*o) > T);
      if (standing) {
        const int half = game.types->GetHalfExtent(unit::class_.Read(*o));
        const uint32_t x = static_cast<uint32_t>(unit::x.Read(*o) + half) & 0xFFF;
        const uint32_t y = static_cast<uint32_t>(unit::y.Read(*o) + half) & 0xFFF;
        target = x | (y << 12) | (o->words[4] & 0x1F000000u);
      }
    }
    d.w9 = (d.w9 & 0xE0000000u) | target;
  }

  if (kind < 61) {
    if (stamp != T)
      d.w0 = (d.w0 & sim::kTickMask) | (sim::CodeFromKind(sim::RecordKind::Refreshed) << 28);
    if (busyEnd <= T && action != 1) {
      d.w7 = WithField(d.w7, unit::move_marker, 0);
      d.w2 = WithField(d.w2, unit::action, 58);
      d.w9 = WithField(d.w9, unit::start_rotation, unit::rotation.Read(v));
    }
  }
  return d;
}

// Words 2..`last` of a unit version as drawn, little-endian, from `at`: the version's words
// copied at once, then the drawn ones over them.
template <int last>
void PutUnitWords(uint8_t* at, const TimelineRecord& v, const DrawnWords& d) {
  constexpr size_t count = static_cast<size_t>(last - 1);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &v.words[2], 4 * count);
  } else {
    for (size_t i = 0; i < count; ++i) WorldUpdateEncoder::Put32(at + 4 * i, v.words[2 + i]);
  }
  WorldUpdateEncoder::Put32(at, d.w2);
  WorldUpdateEncoder::Put32(at + 4 * (5 - 2), d.w5);
  WorldUpdateEncoder::Put32(at + 4 * (7 - 2), d.w7);
  WorldUpdateEncoder::Put32(at + 4 * (9 - 2), d.w9);
}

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

// One unit: item 4 (blank) when absent, 5 when the player does not see it, 3 with all words
// for its owner while it carries a build queue, else 4.
void AddUnitItem(WorldUpdateEncoder& out, const ViewGame& game, const sim::Updater& u, uint32_t object,
                 const TimelineRecord* v, uint32_t T, uint32_t p) {
  const sim::WorldTimeline& world = *game.world;
  const uint16_t number = world.UnitNumber(object);
  if (v == nullptr || !v->Present()) {
    uint8_t* at = out.Item(39);
    at[0] = 4;
    WorldUpdateEncoder::Put16(at + 1, number);
    std::memset(at + 3, 0, 36);
    WorldUpdateEncoder::Put32(at + 7 + 4 * 3, (61u << 16) | (object & 0xFFFF));
    return;
  }
  const DrawnWords d = TransformUnit(game, u, object, *v, T);
  const std::array<uint32_t, 16>& w = v->words;
  if (!game.playback && !u.IsVisible(p, object)) {
    const uint32_t e1 = Bits(d.w2, 0, 26) | (Bits(w[6], 25, 2) << 26) | (w[3] & 0xF0000000u);
    const uint32_t e2 = ((object & 0xFFFF) << 12) | Bits(w[3], 0, 12) | (w[8] & 0xF0000000u);
    const uint32_t e4 = Bits(w[6], 0, 25) | (Bits(d.w0, 28, 4) << 25) | (d.w7 & 0xE0000000u);
    uint8_t* at = out.Item(21);
    at[0] = 5;
    WorldUpdateEncoder::Put32(at + 1, e1);
    WorldUpdateEncoder::Put32(at + 5, e2);
    WorldUpdateEncoder::Put32(at + 9, w[4]);
    WorldUpdateEncoder::Put32(at + 13, e4);
    WorldUpdateEncoder::Put32(at + 17, d.w9);
    return;
  }
  const uint32_t age = T - world.AgeOrigin(object);
  const bool all = sim::unit::owner.Read(*v) == p && Bits(w[10], 29, 3) != 0;
  if (all) {
    uint8_t* at = out.Item(63);
    at[0] = 3;
    WorldUpdateEncoder::Put16(at + 1, number);
    WorldUpdateEncoder::Put32(at + 3, age);
    PutUnitWords<15>(at + 7, *v, d);
  } else {
    uint8_t* at = out.Item(39);
    at[0] = 4;
    WorldUpdateEncoder::Put16(at + 1, number);
    WorldUpdateEncoder::Put32(at + 3, age);
    PutUnitWords<9>(at + 7, *v, d);
  }
}

}  // namespace

bool ClientView::EncodeWorldUpdate(const ViewGame& game, WorldUpdateEncoder& out) const {
  if (followed == nullptr || player < 0) return false;
  const sim::Updater& u = *followed;
  const sim::WorldTimeline& world = *game.world;
  const uint32_t T = u.TargetTick();
  const uint32_t p = static_cast<uint32_t>(player);
  const uint32_t P = game.P();
  const uint32_t mark = std::min(world.HighWaterMark(), sim::Updater::kObjects);
  const sim::RecordPool& pool = world.Pool();
  const uint32_t session = game.server->SessionId();

  const bool full = sendFull || u.Merged() || u.Resync() || u.Jumped();
  if (full) {
    out.Start(session, u.Merged() || jumped ? client_kind::kFullAfterJump : client_kind::kFull, T);
    for (uint32_t q = 0; q < P; ++q)
      if (const TimelineRecord* s = pool.Find(u.PlayerState(q))) AddPlayerItem(out, q, *s);
    if (const TimelineRecord* g = u.CursorVersion(world.GlobalObject())) AddWorldItem(out, *g);
    for (uint32_t object = world.FirstUnitObject(); object < mark; ++object)
      AddUnitItem(out, game, u, object, u.CursorVersion(object), T, p);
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
    for (uint32_t object = world.FirstUnitObject(); object < mark; ++object) {
      const TimelineRecord* v = u.CursorVersion(object);
      if (v == nullptr) continue;
      bool send = u.IsChanged(object) || u.IsVisible(p, object) != u.WasVisible(p, object);
      const uint32_t arrival = world.ArrivalTick(object);
      if (!send && arrival != sim::kNoTick && static_cast<double>(T - arrival) == game.markTicks) send = true;
      if (send) AddUnitItem(out, game, u, object, v, T, p);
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
