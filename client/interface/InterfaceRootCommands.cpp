// The interface root's command buttons: loading the command file and its icons, the
// once-a-frame rebuild, presses by mouse, hot key and target, the records they send, the
// time and function-key commands and the drawing of one button.
#include <algorithm>
#include <bit>
#include <cmath>

#include "host/FileText.h"
#include "host/ScenarioSettings.h"
#include "interface/ConsoleCommands.h"
#include "interface/InterfaceRoot.h"
#include "platform/Keys.h"
#include "render/GLUpload.h"
#include "render/Image.h"
#include "session/ClientGame.h"
#include "sound/SoundSystem.h"
#include "sys/Files.h"
#include "world/MapGrid.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

using namespace SettingIndex;

// The world over the root's links.
class InterfaceRoot::GameCommandWorld : public commands::CommandWorld {
 public:
  // GameCommandWorld keeps a reference to the root, so it must not outlive it. Each query reads
  // the root's links at call time, so a link set or cleared later is seen at once.
  explicit GameCommandWorld(const InterfaceRoot& root) : root_(root) {}
  const world::UnitRecord& Unit(uint16_t id) const override {
    static const world::UnitRecord kNone{};
    // With no unit table linked, every id maps to one shared default-constructed record, so
    // callers always get a reference and never need a null check.
    return root_.commandLinks.units ? root_.commandLinks.units->Record(id) : kNone;
  }
  const PlayerRow* Row(uint32_t player) const override {
    // Null when there is no local player state or the index is kPlayers or above, so callers must
    // check before reading the row.
    return root_.localPlayer && player < LocalPlayerState::kPlayers ? &root_.localPlayer->rows[player] : nullptr;
  }
  int32_t ViewValue(uint32_t player) const override {
    const ScenarioSettings* scenario = root_.commandLinks.scenario;
    // 0 when no scenario is linked or the player index lies past the scenario's player list.
    return scenario && player < scenario->players.size() ? scenario->players[player].viewValue : 0;
  }
  int32_t SelectionCount() const override { return root_.localPlayer ? root_.localPlayer->SelectionCount() : 0; }
  int32_t CommandPage() const override {
    // SettingAt is reached through a non-const view of the root. A missing page setting reads as
    // page 0.
    const Setting* page = const_cast<InterfaceRoot&>(root_).SettingAt(kCommandPage);
    return page ? page->GetInt() : 0;
  }
  // The clock reads 0.0 until a game is linked.
  double GameClock() const override { return root_.commandLinks.game ? root_.commandLinks.game->frameClock : 0.0; }
  int32_t TypeRadius(uint32_t type) const override {
    return root_.commandLinks.models ? root_.commandLinks.models->GetObjectTypeRadius(type) : 0;
  }
  const MapGrid* Grid() const override { return root_.commandLinks.grid; }

 private:
  const InterfaceRoot& root_;
};

const commands::CommandWorld& InterfaceRoot::CommandWorldNow() const {
  // A world placed in commandWorld takes precedence over the root's own links.
  if (commandWorld) return *commandWorld;
  if (!gameCommandWorld_)
    const_cast<InterfaceRoot*>(this)->gameCommandWorld_ = std::make_unique<GameCommandWorld>(*this);
  return *gameCommandWorld_;
}

// A snapshot of the selected ids in selection order; empty when there is no local player.
std::vector<uint16_t> InterfaceRoot::SelectionCopy() const {
  std::vector<uint16_t> selection;
  if (!localPlayer) return selection;
  selection.reserve(static_cast<size_t>(localPlayer->SelectionCount()));
  for (int32_t i = 0; i < localPlayer->SelectionCount(); ++i) selection.push_back(localPlayer->SelectedUnit(i));
  return selection;
}

// --- Loading

bool InterfaceRoot::LoadCommandFile(std::span<const uint8_t> bytes, const std::string& iconFolder,
                                    uint32_t typeCount, bool uploadIcons, std::string& error) {
  // The old buttons and their textures go first, so a file that fails to parse leaves an empty set
  // rather than the previous one.
  ReleaseCommandButtons();
  CommandFileContent file;
  if (!ReadCommandFile(bytes, typeCount, file, error)) return false;
  commandSet.Take(std::move(file));
  if (!uploadIcons) return true;
  for (size_t i = 0; i < commandSet.buttons.size(); ++i) {
    // iconNames is indexed by button index, so the parsed content must give a name for every
    // button.
    const std::string& base = commandSet.iconNames[i];
    if (base.empty()) continue;
    render::Image image;
    // An icon that does not load, or has no size, is skipped and leaves the button's iconTexture
    // as it was.
    if (!image.LoadColorAlphaPair(filetext::Resolve(iconFolder, base)) || image.width <= 0 || image.height <= 0)
      continue;
    commands::CommandButton& button = commandSet.buttons[i];
    // A strip twice as wide as high holds two frames side by side, and four times as wide holds
    // four. For example, 128 x 32 sets fourState. Any other ratio is drawn as one picture, and
    // CommandIconRange later picks the slice.
    if (image.width == 2 * image.height)
      button.twoState = 1;
    else if (image.width == 4 * image.height)
      button.fourState = 1;
    GLuint name = render::UploadImage(image, GL_RGBA);
    if (name != 0) {
      glBindTexture(GL_TEXTURE_2D, name);
      // Clamping keeps linear filtering at the strip's outer columns from blending in texels from
      // the opposite edge.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The name is 0 when the upload failed, and drawing then binds no texture.
    button.iconTexture = name;
  }
  return true;
}

bool InterfaceRoot::LoadCommandFilePath(const std::string& path, const std::string& iconFolder, uint32_t typeCount,
                                        bool uploadIcons, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!filetext::ReadFile(path, "command file", bytes, error)) {
    // A failed read also drops the old buttons, matching LoadCommandFile, so either failure leaves
    // no buttons.
    ReleaseCommandButtons();
    return false;
  }
  if (!LoadCommandFile(bytes, iconFolder, typeCount, uploadIcons, error)) {
    // Only parse errors get the path added here; a read error stays as ReadFile wrote it.
    error = filetext::WithPath(path, error);
    return false;
  }
  return true;
}

// Every uploaded icon is deleted before the set is replaced by an empty one. Targeting ends
// because a pending button index would no longer name a loaded button.
void InterfaceRoot::ReleaseCommandButtons() {
  for (commands::CommandButton& button : commandSet.buttons)
    if (button.iconTexture != 0) {
      GLuint name = button.iconTexture;
      render::DeleteTexture(name);
      button.iconTexture = 0;
    }
  commandSet = commands::CommandSet{};
  targeting = false;
}

void InterfaceRoot::ResolveCommandHotkeys() {
  for (std::unique_ptr<TypeCommandTable>& table : commandSet.types) {
    if (!table) continue;
    for (CommandSlot& slot : table->slots) {
      if (slot.hotKeyName.empty()) continue;
      std::string name = slot.hotKeyName;
      // A name starting with '$' names a setting whose string holds the key name. If that setting
      // is missing or empty, slot.hotKey is left untouched.
      if (name[0] == '$') {
        std::optional<std::string> text = GetNamedSettingString(std::string_view(name).substr(1));
        if (!text || text->empty()) continue;
        name = *text;
      }
      slot.hotKey = platform::ParseKeyName(name);
    }
  }
}

// --- Rebuild

void InterfaceRoot::RebuildCommandButtons() {
  // Without a local player nothing is rebuilt, and the selection settings keep their last values.
  if (!localPlayer) return;
  const std::vector<uint16_t> selection = SelectionCopy();
  commandSet.Rebuild(selection, localPlayer->LocalPlayer(), CommandWorldNow());
  if (selection.empty()) {
    // Setting 267 is the hovered command's (UpdateHoveredCommandInfo): not written here.
    for (uint16_t n : {kSelectionOne, kSelectionOneWithValue, kSelectionMany}) SetSettingBool(n, 0);
  } else if (selection.size() == 1) {
    SetSettingBool(kSelectionOne, 1);
    const UnitModelSet* models = commandLinks.models;
    // With one unit selected, kSelectionOneWithValue is 1 only when the unit's type exists in the
    // model set and has value7 above 0.
    const ObjectType* type = models ? models->Type(CommandWorldNow().Unit(selection[0]).type) : nullptr;
    SetSettingBool(kSelectionOneWithValue, type && type->value7 > 0 ? 1 : 0);
    SetSettingBool(kSelectionMany, 0);
  } else {
    SetSettingBool(kSelectionOne, 0);
    SetSettingBool(kSelectionOneWithValue, 0);
    SetSettingBool(kSelectionMany, 1);
  }
}

// --- Pressing and issuing

bool InterfaceRoot::PressCommandHotkey(bool shift, uint8_t key) {
  // Every press is noted here, whereas IssueCommand notes only for an observer.
  Note("PressCommandHotkey " + std::to_string(shift ? 1 : 0) + " " + std::to_string(key));
  if (key == 0) return false;  // no key: a slot without a resolved key never matches
  for (size_t b = 0; b < commandSet.buttons.size(); ++b) {
    const commands::CommandButton& button = commandSet.buttons[b];
    // The first available button whose key matches and whose shift flag equals the shift state
    // wins, so later buttons with the same key are never reached.
    if (!button.available || button.hotKey != key || ((button.flags & commands::kFlagShift) != 0) != shift) continue;
    PressCommandButton(static_cast<uint32_t>(b));
    settingsChanged = true;
    return true;
  }
  return false;
}

void InterfaceRoot::PressCommandButton(uint32_t b) {
  if (b >= commandSet.buttons.size()) return;
  const commands::CommandButton& button = commandSet.buttons[b];
  // A page button only switches the command page to its parameter and skips the replay and order
  // checks.
  if ((button.flags & commands::kFlagPage) != 0) {
    SetSettingInt(kCommandPage, static_cast<int32_t>(button.parameter));
    return;
  }
  // No target is asked for an order a replay, or an engine that is gone or took the player
  // out of the game, would not take.
  if (RefusedInAReplay() || RefusedOrder()) return;
  // Kind 0 sends at once with the parameter as its target, and kind 1 sends without a target. Both
  // end any targeting.
  if (button.kind == 0 || button.kind == 1) {
    const uint32_t parameter = button.parameter;
    IssueCommand(b, parameter, button.kind == 0, false);
    targeting = false;
    return;
  }
  // Any other kind waits for a target. The kind and button are kept for the next click;
  // captureMode is 1 only for kind 3, and kind 5 also keeps the parameter's low 16 bits.
  targeting = true;
  pendingCommandKind = static_cast<int32_t>(button.kind);
  pendingCommandButton = static_cast<int32_t>(b);
  captureMode = button.kind == 3 ? 1 : 0;
  if (button.kind == 5) pendingCommandParameter = static_cast<uint16_t>(button.parameter & 0xFFFF);
}

// Each record costs energyMaximum times the time-lag factor, rounded through float. Energy must
// stay strictly above the cost before each record. For example, with energy 100, a cost of 30 and
// 3 records, energy goes 100, 70, 40 and the call allows; a fourth record meets 10 and is refused.
bool InterfaceRoot::CommandCostAllowed(size_t commands, double time) const {
  if (!localPlayer || !commandLinks.scenario) return true;
  const ScenarioSettings& scenario = *commandLinks.scenario;
  const uint32_t local = localPlayer->LocalPlayer();
  if (local >= scenario.players.size()) return true;
  const double f = localPlayer->GetTimeLagFactor(time, scenario.horizon, scenario.headerValue10,
                                                 scenario.ticksPerSecond, scenario.environmentValue);
  // A factor of 0 or below, or NaN, means no cost applies. A missing player or scenario also
  // allows.
  if (!(f > 0.0)) return true;
  const double cost = static_cast<float>(static_cast<double>(scenario.players[local].energyMaximum) * f);
  double energy = localPlayer->Block().energy;
  for (size_t k = 0; k < commands; ++k) {
    // A non-finite cost refuses any positive count. A count of 0 always allows.
    if (!std::isfinite(cost) || cost >= energy) return false;
    energy -= cost;
  }
  return true;
}

// A command refused for its cost is not sent; the player reads why on the console.
void InterfaceRoot::RefusedForEnergy() const { Console::Print(*this, std::string(kNotEnoughEnergy) + "\n"); }

bool InterfaceRoot::OrderHeldBack() {
  // In a replay, RefusedInAReplay writes the note setting instead of a console line.
  if (RefusedInAReplay() || RefusedOrder()) return true;
  if (CommandCostAllowed()) return false;
  RefusedForEnergy();
  return true;
}

void InterfaceRoot::IssueCommand(uint32_t b, uint32_t target, bool hasTarget, bool keepLevel) {
  if (observer)
    Note("IssueCommand " + std::to_string(b) + " " + std::to_string(target) + " " + std::to_string(hasTarget ? 1 : 0) +
         " " + std::to_string(keepLevel ? 1 : 0));
  if (!localPlayer || b >= commandSet.buttons.size()) return;
  if (SettingBool(kCommandsBlocked)) return;
  if (RefusedInAReplay() || RefusedOrder()) return;
  if (!CommandCostAllowed()) {
    RefusedForEnergy();
    return;
  }
  const commands::CommandButton& button = commandSet.buttons[b];
  const commands::CommandWorld& world = CommandWorldNow();
  // Each unit looks up the definition in its type's table that points at button b. Units whose
  // type has no table or no such definition get no record.
  for (uint16_t id : SelectionCopy()) {
    const world::UnitRecord& u = world.Unit(id);
    const TypeCommandTable* table = commandSet.TableFor(u.type);
    if (!table) continue;
    int32_t d = -1;
    for (size_t k = 0; k < table->definitions.size(); ++k)
      if (table->definitions[k].button == b) {
        d = static_cast<int32_t>(k);
        break;
      }
    if (d < 0) continue;
    const CommandSlot* slot = nullptr;
    // The slot must match definition, kind and hot key. When none matches, the record is still
    // sent but no sound plays.
    for (const CommandSlot& s : table->slots)
      if (s.definition == d && s.kind == button.kind && s.hotKey == button.hotKey) {
        slot = &s;
        break;
      }
    // Only a kind-6 slot takes the unit's own level; each unit decides for itself.
    const bool keep = keepLevel && (slot == nullptr || slot->kind == 6);
    // A record with a target is kind 2 and one without is kind 3. The first two modifier flags go
    // in as 0 or 1.
    PlayerCommand& record = localPlayer->AddCommand(hasTarget ? 2 : 3, commandModifiers[0] ? 1 : 0,
                                                    commandModifiers[1] ? 1 : 0);
    // With keep set, bits 24 to 28 carry the level's low 5 bits and the low 24 bits carry the
    // target. For example, level 3 with target 0x001234 gives 0x03001234.
    record.value = !hasTarget ? 0 : keep ? ((uint32_t{u.level} & 31) << 24) | (target & 0xFFFFFF) : target;
    record.target = id;
    // The definition index is stored in 8 bits, so an index above 255 wraps.
    record.smallValue = static_cast<uint8_t>(d);
    if (slot && sounds && sounds->Capacity() > 0) {
      float height = 0.0f;
      if (const MapGrid* grid = world.Grid()) {
        // The height is level times levelHeight. On level 0 the ground height is used where it is
        // higher, and a non-finite result falls back to 0.
        height = static_cast<float>(u.level) * grid->levelHeight;
        if (u.level == 0) height = std::max(height, grid->GroundHeight(u.x, u.y));
        if (!std::isfinite(height)) height = 0.0f;
      }
      // The map's y becomes the sound position's third axis. The fourth argument is true for the
      // local player's own units.
      sounds->PlaySound(static_cast<int>(id) + 0x10000, static_cast<int>(slot->sound) + 1, 0,
                        u.owner == localPlayer->LocalPlayer(),
                        {static_cast<float>(u.x), height, static_cast<float>(u.y)}, {0.0f, 0.0f, 0.0f});
    }
  }
  // All records queued in the loop go out in one send.
  localPlayer->SendQueuedCommands();
}

bool InterfaceRoot::IssueCommandByKind(uint32_t kindBit, uint32_t target, bool keepLevel) {
  if (observer) Note("IssueCommandByKind " + std::to_string(kindBit) + " " + std::to_string(target));
  // Only bits 0 to 15 of kindMask are tried. The first available button with the bit set is issued
  // with a target.
  if (kindBit >= 16) return false;
  for (size_t b = 0; b < commandSet.buttons.size(); ++b) {
    const commands::CommandButton& button = commandSet.buttons[b];
    if (!button.available || ((button.kindMask >> kindBit) & 1) == 0) continue;
    settingsChanged = true;
    IssueCommand(static_cast<uint32_t>(b), target, true, keepLevel);
    return true;
  }
  return false;
}

uint32_t InterfaceRoot::EstimateCommandTime() const {
  uint32_t base = 0;
  if (localPlayer) {
    const std::vector<uint32_t>& times = localPlayer->Block().playerTimes;
    const uint32_t local = localPlayer->LocalPlayer();
    if (local < times.size()) base = times[local];
  }
  commands::CommandSet::Estimate estimate;
  estimate.button = hoveredCommandButton;
  // Without a hovered button, the estimate uses the pending button while a kind 4 to 7 target is
  // being chosen over the game view.
  if (estimate.button < 0 && targeting && pendingCommandKind >= 4 && pendingCommandKind <= 7 && mouseOverGameView)
    estimate.button = pendingCommandButton;
  estimate.queued = commandModifiers[0];
  estimate.overView = mouseOverGameView;
  estimate.cellX = hoveredCellX;
  estimate.cellY = hoveredCellY;
  return commandSet.EstimateCommandTime(base, estimate, SelectionCopy(), CommandWorldNow());
}

int64_t InterfaceRoot::UnitQueuedOrdersTime(uint16_t unit, int32_t& x, int32_t& y) const {
  return commandSet.UnitQueuedOrdersTime(unit, x, y, CommandWorldNow());
}

bool InterfaceRoot::RefusedInAReplay() {
  // A replay refuses and writes the replay note into a setting rather than the console.
  if (reactionLinks.game == nullptr || !reactionLinks.game->IsReplay()) return false;
  SetSettingString(SettingIndex::kReplayNote, kReplayViewNote);
  return true;
}

const char* InterfaceRoot::TimeTravelRefusal() const {
  // A lost connection is checked first, so it takes precedence over being out of the game.
  if (reactionLinks.game != nullptr && reactionLinks.game->ConnectionLost()) return kNoEngineLinkText;
  if (localPlayer != nullptr && localPlayer->OutOfTheGame()) return kOutOfTheGameText;
  return nullptr;
}

bool InterfaceRoot::GameSpeedFixed() const {
  if (reactionLinks.game == nullptr || reactionLinks.game->IsReplay() || localPlayer == nullptr) return false;
  if (localPlayer->PlayerCount() <= 1) return false;
  // Speed is fixed only outside replays, with more than one player and more than one Humans() bit
  // set. For example, mask 0b0101 has two bits, so speed is fixed.
  return std::popcount(localPlayer->Humans()) > 1;
}

bool InterfaceRoot::TimeTravelClosed() const { return TimeTravelRefusal() != nullptr; }

bool InterfaceRoot::RefusedOrder() const {
  const char* why = TimeTravelRefusal();
  if (why == nullptr) return false;
  // The reason is matched by pointer identity with kNoEngineLinkText. Any other reason prints the
  // out-of-game order text.
  Console::Print(*this, std::string(why == kNoEngineLinkText ? kOrdersNoEngineLinkText : kOrdersOutOfTheGameText) + "\n");
  return true;
}

bool InterfaceRoot::RefusedTimeTravel() const {
  const char* why = TimeTravelRefusal();
  if (why == nullptr) return false;
  // Time travel prints the reason text itself, not an order-specific one.
  Console::Print(*this, std::string(why) + "\n");
  return true;
}

void InterfaceRoot::SayWhenTheCooldownRuns() const {
  if (localPlayer != nullptr && localPlayer->playerFlags[0] == 0)
    Console::Print(*this, std::string(kJumpCooldownText) + "\n");
}

void InterfaceRoot::SendTimeCommand(uint32_t time) {
  if (observer) Note("SendTimeCommand " + std::to_string(time));
  if (!localPlayer) return;
  // Only replays stop a time command here; RefusedOrder is not consulted.
  if (RefusedInAReplay()) return;
  // The focus holds a unit only from the first unit slot on; below lie the players' slots.
  const int32_t focus = localPlayer->FocusUnit();
  // For example, 4 players give 2 * 4 + 2 = 10, so a focus from 10 to 65535 counts. With no
  // scenario linked, the first unit slot is 2.
  const int64_t firstUnit = 2 * static_cast<int64_t>(
                                    commandLinks.scenario ? commandLinks.scenario->PlayerCount() : 0) + 2;
  const bool focused = focus >= 0 && focus >= firstUnit && focus <= 0xFFFF;
  // The engine pays for each unit's record at the earlier of the viewed tick and the time.
  const size_t records = static_cast<size_t>(localPlayer->SelectionCount()) + (focused ? 1 : 0);
  if (!CommandCostAllowed(records, static_cast<double>(time))) {
    RefusedForEnergy();
    return;
  }
  // Each kind 5 record carries the time as its value and one unit as its target.
  auto add = [&](uint16_t unit) {
    PlayerCommand& command = localPlayer->AddCommand(5, 0, 0);
    command.value = time;
    command.target = unit;
  };
  for (int32_t i = 0; i < localPlayer->SelectionCount(); ++i) add(localPlayer->SelectedUnit(i));
  // The focus record follows the selection's records, so a focused unit that is also selected gets
  // two records.
  if (focused) add(static_cast<uint16_t>(focus));
  localPlayer->SendQueuedCommands();
}

void InterfaceRoot::SendFunctionKeyCommand(int32_t number, bool flag) {
  Note("SendFunctionKeyCommand " + std::to_string(number) + " " + std::to_string(flag ? 1 : 0));
  if (!localPlayer) return;
  // A replay's engine plays the recorded marks and jumps back and takes none of the watcher's.
  if (RefusedInAReplay() || RefusedTimeTravel()) return;
  // flag selects kind 6 and its absence kind 7. The key number is the value either way.
  PlayerCommand& command = localPlayer->AddCommand(flag ? 6 : 7, 0, 0);
  command.value = static_cast<uint32_t>(number);
  localPlayer->SendQueuedCommands();
  // Only kind 7 records for keys 0 to 7 go on to check the bookmark.
  if (flag || number < 0 || number >= 8) return;
  // The engine jumps to a mark only while it lies inside its time line and no cooldown runs:
  // a key that cannot move the view says why on the console.
  const uint32_t mark = localPlayer->Block().bookmarks[static_cast<size_t>(number)];
  const int64_t start = reactionLinks.game != nullptr ? int64_t{reactionLinks.game->timelineStart} : 0;
  const int64_t span = commandLinks.scenario != nullptr ? int64_t{commandLinks.scenario->PeriodTicks()} : 0;
  const std::string key = std::to_string(number + 1);
  // A mark of 0xFFFFFFFF is reported as unset.
  if (mark == 0xFFFFFFFFu)
    Console::Print(*this, "Time mark " + key + " is not set: Ctrl+F" + key + " sets it at the viewed moment\n");
  else if (span > 0 && (int64_t{mark} <= start || int64_t{mark} >= start + span))
    Console::Print(*this, "Time mark " + key + " is no longer on the time line\n");
  else
    SayWhenTheCooldownRuns();
}

// --- Drawing

std::array<float, 2> InterfaceRoot::CommandIconRange(uint32_t b, bool hovered) const {
  // The result is the horizontal texture range of the frame to show; an out-of-range button gets
  // the whole width.
  if (b >= commandSet.buttons.size()) return {0.0f, 1.0f};
  const commands::CommandButton& button = commandSet.buttons[b];
  // A two-state icon shows its right half only while hovered with the left button held.
  if (button.twoState) return hovered && leftButtonDown ? std::array<float, 2>{0.5f, 1.0f} : std::array<float, 2>{0.0f, 0.5f};
  if (!button.fourState) return {0.0f, 1.0f};
  // Four-state quarters, left to right, are normal, pressed, hovered and awaiting a target; the
  // target frame is not used for kind 8.
  if (targeting && pendingCommandButton == static_cast<int32_t>(b) && pendingCommandKind != 8) return {0.75f, 1.0f};
  if (hovered && leftButtonDown) return {0.25f, 0.5f};
  if (hovered) return {0.5f, 0.75f};
  return {0.0f, 0.25f};
}

// The icon texture stays bound afterwards, and the caller sets up the 2D state and colour.
void InterfaceRoot::DrawCommandButton(uint32_t b, float x, float y, float size, bool hovered) {
  if (b >= commandSet.buttons.size()) return;
  const std::array<float, 2> s = CommandIconRange(b, hovered);
  glBindTexture(GL_TEXTURE_2D, commandSet.buttons[b].iconTexture);
  glBegin(GL_QUADS);
  // Texture row 0 goes to y and row 1 to y + size, so the picture is drawn the way it lies in the
  // strip.
  glTexCoord2f(s[0], 0.0f);
  glVertex2f(x, y);
  glTexCoord2f(s[0], 1.0f);
  glVertex2f(x, y + size);
  glTexCoord2f(s[1], 1.0f);
  glVertex2f(x + size, y + size);
  glTexCoord2f(s[1], 0.0f);
  glVertex2f(x + size, y);
  glEnd();
}
