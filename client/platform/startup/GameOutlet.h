// The client game's outlet in the running program: engine messages reach the interface
// root's settings and command buttons and the sound system's pitch. Console, panels and the
// unit table join it as they are built.
#pragma once
#include "session/ClientGame.h"

class InterfaceRoot;
class ProfileManager;
namespace sound {
class SoundSystem;
}
namespace world {
class UnitTable;
}

class ProgramGameOutlet : public ClientGameOutlet {
 public:
  ProgramGameOutlet(InterfaceRoot& root, sound::SoundSystem* sounds, ProfileManager* profiles = nullptr)
      : root_(root), sounds_(sounds), profiles_(profiles) {}
  void SetSettingInt(uint16_t index, int32_t value) override;
  void SetSettingFloat(uint16_t index, float value) override;
  void SetSettingString(uint16_t index, std::string_view text) override;
  int32_t SettingInt(uint16_t index) override;
  void SetNamedSettingString(std::string_view name, std::string_view text) override;
  // Requests during the message pump (selection messages, the unit table's changed rows and
  // units) are gathered: the buttons are rebuilt once, at the end of the pump.
  void UpdateCommandButtons() override;
  // Engine texts and chat: one line of the console output, tagged with the player.
  void ConsoleLine(std::string_view text, uint8_t player) override;
  void SetSoundPitch(float pitch) override;
  // Unit messages (kind 34) go to the unit messages window when the screen has one.
  void AddUnitMessage(uint16_t value, std::string_view text) override;
  // Pings reach the time line (players from 15 up are ignored there).
  void AddTimelinePing(uint8_t player, uint16_t x, uint16_t y) override;
  bool MapContains(uint16_t x, uint16_t y) const override;
  void AddMapPing(uint8_t player, uint16_t x, uint16_t y) override;
  // A campaign level's level-end signal: the profile keeps the progress.
  void SaveCampaignProgress() override;
  // World updates go to the game's unit table once it exists (not owned; null: dropped).
  void SetUnitTable(world::UnitTable* units) { units_ = units; }
  void ApplyWorldUpdate(uint8_t kind, int mode, uint32_t tick, std::span<const uint8_t> data,
                        double frameClock) override;
  void EndWorldFrame() override;
  // Whether the last pump rebuilt the buttons (then the frame need not again); clears it.
  bool TakeButtonsRebuilt() {
    const bool rebuilt = buttonsRebuilt_;
    buttonsRebuilt_ = false;
    buttonsWanted_ = false;
    return rebuilt;
  }

 private:
  InterfaceRoot& root_;
  sound::SoundSystem* sounds_;
  ProfileManager* profiles_;
  world::UnitTable* units_ = nullptr;
  bool buttonsWanted_ = false;
  bool buttonsRebuilt_ = false;
};
