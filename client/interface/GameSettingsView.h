// The opened game's scenario settings shown as interface settings (296-350), the rest of the
// in-game start values the interface root sets after it is built (190, 191, 48, 205-207,
// 515 and the seven file names), and the one field table that both the showing and the
// level editor's writing back (ApplyGameSettings) go through.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/ScenarioSettings.h"

class InterfaceRoot;
class ClientGame;
class GameSession;

// One value of the scenario settings and the setting that shows it.
struct ScenarioSettingField {
  enum Type : uint8_t { Int, Float, Text };
  uint16_t setting;
  Type type;
  // Numbers (Int, Float) through `number`/`setNumber`, texts through `text`/`setText`.
  double (*number)(const ScenarioSettings&, int player);
  void (*setNumber)(ScenarioSettings&, int player, double value);
  std::string (*text)(const ScenarioSettings&, int player);
  void (*setText)(ScenarioSettings&, int player, std::string_view value);
};

// Settings 296-327 from the scenario's header values (328 and 329 are not fields).
std::span<const ScenarioSettingField> GameSettingFields();
// Settings 330-350 from one player's record.
std::span<const ScenarioSettingField> PlayerSettingFields();

namespace GameSettingIndex {
inline constexpr uint16_t kShownPlayer = 328;
inline constexpr uint16_t kShowPlayerAgain = 329;
inline constexpr uint16_t kScenarioFileName = 320;  // the ".scn"'s own name, as its header holds it
}  // namespace GameSettingIndex

// Writes 296-327, sets 328 and 329 to 0, then shows player 0.
void ShowGameSettings(InterfaceRoot& root, const ScenarioSettings& scenario);
// Player 0..14 into 330-350; any other number changes nothing.
void ShowPlayerSettings(InterfaceRoot& root, int32_t player, const ScenarioSettings& scenario);
// The reverse, for the level editor: the settings' values back into the scenario.
void ApplyGameSettings(InterfaceRoot& root, ScenarioSettings& scenario);

// The interface root's in-game start values, after the root is built over an opened game:
// the game's settings, 190 (the scenario's name), 48 (time rate), 191 (the local player's
// name), 206 (network) and 207 (replay), 205 (connected for a network game), 515 (the
// replay's file) and the seven file names 512, 496, 516, 517, 506, 518, 509.
void ShowOpenedGame(InterfaceRoot& root, const ClientGame& game, const GameSession& session);
