// A client game outlet that keeps what the engine's messages reached: settings by number,
// named settings, console lines, pings, world updates and the other calls in order.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "session/ClientGame.h"

// Implements ClientGameOutlet by recording each call into the public members below, which tests
// read and fill directly. Nothing is forwarded or drawn.
class RecordingOutlet : public ClientGameOutlet {
 public:
  struct WorldUpdate {
    uint8_t kind;
    int mode;
    uint32_t tick;
    size_t bytes;
  };
  // The last value per index is kept in ints. An entry such as "int 5=3" also goes into calls, so
  // a test can check the order of integer settings among the other recorded calls. Floats and
  // strings are kept by index only, with no order.
  void SetSettingInt(uint16_t index, int32_t value) override {
    ints[index] = value;
    calls.push_back("int " + std::to_string(index) + "=" + std::to_string(value));
  }
  void SetSettingFloat(uint16_t index, float value) override { floats[index] = value; }
  void SetSettingString(uint16_t index, std::string_view text) override { strings[index] = std::string(text); }
  // An unset index reads as 0 here, as the engine would see it. Int below gives -1 instead, so a
  // test can tell an unset setting from one set to 0.
  int32_t SettingInt(uint16_t index) override { return ints.count(index) != 0 ? ints[index] : 0; }
  void SetNamedSettingString(std::string_view name, std::string_view text) override {
    // A named setting is kept only if knownNames already has that name as a key, so a test must
    // fill knownNames first or every named setting is dropped. The map's int values are never
    // read.
    if (knownNames.count(std::string(name)) != 0) named[std::string(name)] = std::string(text);
  }
  void ConsoleLine(std::string_view text, uint8_t player) override {
    console.push_back(std::string(text));
    // consoleColours runs parallel to console: entry i holds the player byte of line i.
    consoleColours.push_back(player);
  }
  void AddUnitMessage(uint16_t value, std::string_view text) override {
    unitMessages.push_back(std::to_string(value) + " " + std::string(text));
  }
  // The map is square with side mapSize (64 unless a test changes it). (63, 0) is inside, while
  // (64, 0) and (0, 64) are not.
  bool MapContains(uint16_t x, uint16_t y) const override { return x < mapSize && y < mapSize; }
  void AddMapPing(uint8_t player, uint16_t x, uint16_t y) override {
    mapPings.push_back({player, x, y});
  }
  void AddTimelinePing(uint8_t player, uint16_t x, uint16_t y) override { timelinePings.push_back({player, x, y}); }
  void UpdateCommandButtons() override { calls.push_back("UpdateCommandButtons"); }
  void SetSoundPitch(float pitch) override { pitches.push_back(pitch); }
  void StopUnitSounds() override { calls.push_back("StopUnitSounds"); }
  void SaveCampaignProgress() override { calls.push_back("SaveCampaignProgress"); }
  // Only the size of each update's data is listed. Its bytes are copied into lastWorldUpdate,
  // replacing the previous update's bytes. The trailing double is ignored.
  void ApplyWorldUpdate(uint8_t kind, int mode, uint32_t tick, std::span<const uint8_t> data, double) override {
    worldUpdates.push_back({kind, mode, tick, data.size()});
    lastWorldUpdate.assign(data.begin(), data.end());
  }

  int32_t Int(uint16_t index) const { return ints.count(index) != 0 ? ints.at(index) : -1; }

  std::map<uint16_t, int32_t> ints;
  std::map<uint16_t, float> floats;
  std::map<uint16_t, std::string> strings;
  std::map<std::string, int> knownNames;
  std::map<std::string, std::string> named;
  std::vector<std::string> console;
  std::vector<uint8_t> consoleColours;
  std::vector<std::string> unitMessages;
  uint16_t mapSize = 64;
  // Each ping is stored as player, x, y, widened to uint32_t.
  std::vector<std::array<uint32_t, 3>> mapPings;
  std::vector<std::array<uint32_t, 3>> timelinePings;
  std::vector<std::string> calls;
  std::vector<float> pitches;
  std::vector<WorldUpdate> worldUpdates;
  std::vector<uint8_t> lastWorldUpdate;
};
