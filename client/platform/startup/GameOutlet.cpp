// The client game's outlet in the running program.
#include "platform/startup/GameOutlet.h"

#include "interface/ConsoleCommands.h"
#include "interface/InterfaceRoot.h"
#include "panels/Minimap.h"
#include "panels/Timeline.h"
#include "panels/UnitMessages.h"
#include "session/ProfileManager.h"
#include "sound/SoundSystem.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

void ProgramGameOutlet::SetSettingInt(uint16_t index, int32_t value) { root_.SetSettingInt(index, value); }
void ProgramGameOutlet::SetSettingFloat(uint16_t index, float value) { root_.SetSettingFloat(index, value); }
void ProgramGameOutlet::SetSettingString(uint16_t index, std::string_view text) {
  root_.SetSettingString(index, text);
}
// An index the root has no setting for reads as 0.
int32_t ProgramGameOutlet::SettingInt(uint16_t index) {
  const Setting* setting = root_.SettingAt(index);
  return setting != nullptr ? setting->GetInt() : 0;
}
void ProgramGameOutlet::SetNamedSettingString(std::string_view name, std::string_view text) {
  root_.SetNamedSettingString(name, text);
}
// Only marks the request; EndWorldFrame does the one rebuild, so many requests in a pump cost one
// rebuild.
void ProgramGameOutlet::UpdateCommandButtons() { buttonsWanted_ = true; }

void ProgramGameOutlet::ConsoleLine(std::string_view text, uint8_t player) {
  // The text is cut to kMaxText - 1 characters so that, with the added newline, the line is at
  // most kMaxText long.
  Console::Print(root_, std::string(text.substr(0, Console::kMaxText - 1)) + "\n", player);
}
// The time line takes only the player; nothing happens when the screen has no time line window.
void ProgramGameOutlet::AddTimelinePing(uint8_t player, uint16_t /*x*/, uint16_t /*y*/) {
  if (panels::UI_Timeline* timeline = panels::TimelineWindow(root_)) timeline->AddPing(player);
}
void ProgramGameOutlet::AddUnitMessage(uint16_t value, std::string_view text) {
  if (panels::UI_UnitMessages* messages = panels::UnitMessagesWindow(root_)) messages->AddMessage(text, value);
}
// Without a map no cell is inside; x and y are compared against the width and height.
bool ProgramGameOutlet::MapContains(uint16_t x, uint16_t y) const {
  const GameMap* map = root_.gameMap;
  return map != nullptr && x < map->Width() && y < map->Height();
}
void ProgramGameOutlet::AddMapPing(uint8_t player, uint16_t x, uint16_t y) {
  if (panels::UI_Map* minimap = panels::MinimapWindow(root_)) minimap->AddPing(player, x, y);
}

void ProgramGameOutlet::SetSoundPitch(float pitch) {
  if (sounds_ != nullptr) sounds_->SetPitch(pitch);
}
void ProgramGameOutlet::SaveCampaignProgress() {
  // The victory screen says when the level won was its campaign's last.
  if (profiles_ == nullptr) return;
  // The won setting is set only when the save succeeds.
  if (profiles_->SaveCampaignProgress()) root_.SetSettingInt(SettingIndex::kCampaignWon, 1);
  // A win the profile could not keep is said under Continue: the Campaign page will not
  // show the next level open after a restart.
  root_.SetSettingString(SettingIndex::kCampaignProgressError, profiles_->ProgressError());
}
void ProgramGameOutlet::ApplyWorldUpdate(uint8_t /*kind*/, int mode, uint32_t tick, std::span<const uint8_t> data,
                                         double frameClock) {
  // Mode 1 is passed as true and any other mode as false; the kind is not used.
  if (units_ != nullptr) units_->ApplyWorldUpdate(data, mode == 1, frameClock, tick);
}
void ProgramGameOutlet::EndWorldFrame() {
  // Setting 251: fog of war on.
  if (units_ != nullptr) units_->EndFrame(SettingInt(251) != 0);
  if (buttonsWanted_) {
    // The wish is cleared and the rebuilt mark set before the rebuild, so TakeButtonsRebuilt later
    // tells the frame it can skip its own rebuild.
    buttonsWanted_ = false;
    buttonsRebuilt_ = true;
    root_.UpdateCommandButtons();
  }
}
