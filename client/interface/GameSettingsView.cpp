// The scenario settings shown as interface settings, and written back, through one table.
#include "interface/GameSettingsView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "sys/Text1252.h"

namespace {

using S = ScenarioSettings;
using F = ScenarioSettingField;

// A number from a setting into a field of `bits` bits: NaN 0, saturated at the field's range.
template <typename T>
T Narrow(double value) {
  // Only NaN compares unequal to itself, so NaN becomes 0.
  if (!(value == value)) return T{};
  const double low = static_cast<double>(std::numeric_limits<T>::lowest());
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  // Floats are clamped to float's finite range, so 1e300 is stored as the largest float rather
  // than infinity.
  if (std::is_floating_point_v<T>) return static_cast<T>(std::clamp(value, low, high));
  // Integers are truncated toward zero, then clamped. For `uint8_t`, 300.7 gives 255 and -3.9
  // gives 0. For `int16_t`, -40000 gives -32768.
  return static_cast<T>(std::clamp(std::trunc(value), low, high));
}

// Number fields leave the text accessors null, and text fields leave the number ones null. `Show`
// and `Apply` switch on the field's type, so only the matching pair is ever called.
constexpr F IntField(uint16_t setting, double (*get)(const S&, int), void (*set)(S&, int, double)) {
  return F{setting, F::Int, get, set, nullptr, nullptr};
}
constexpr F FloatField(uint16_t setting, double (*get)(const S&, int), void (*set)(S&, int, double)) {
  return F{setting, F::Float, get, set, nullptr, nullptr};
}
constexpr F TextField(uint16_t setting, std::string (*get)(const S&, int), void (*set)(S&, int, std::string_view)) {
  return F{setting, F::Text, nullptr, nullptr, get, set};
}

// A u32 shown through a 32-bit integer setting keeps its bits.
#define U32_FIELD(setting, member)                                                                          \
  IntField(                                                                                                 \
      setting, [](const S& s, int) { return static_cast<double>(static_cast<int32_t>(s.member)); },         \
      [](S& s, int, double v) { s.member = static_cast<uint32_t>(Narrow<int32_t>(v)); })
// Float members round-trip through a float setting. The write clamps to float's range and turns
// NaN into 0.
#define F32_FIELD(setting, member)                                                  \
  FloatField(                                                                       \
      setting, [](const S& s, int) { return static_cast<double>(s.member); },       \
      [](S& s, int, double v) { s.member = Narrow<float>(v); })
// A byte of the setup block, clamped to 0 to 255 on write. The table maps the settings out of
// index order, for example setting 299 to byte 6 and 301 to byte 3.
#define BYTE_FIELD(setting, index)                                                                \
  IntField(                                                                                       \
      setting, [](const S& s, int) { return static_cast<double>(s.setup.e[index]); },             \
      [](S& s, int, double v) { s.setup.e[index] = Narrow<uint8_t>(v); })

// The header values in the order the settings show them: twelve bytes of the setup block,
// then the time frame, the table sizes, the file names and the environment.
const std::array<F, 32> kGameFields = {
    BYTE_FIELD(296, 0), BYTE_FIELD(297, 1), BYTE_FIELD(298, 2), BYTE_FIELD(299, 6), BYTE_FIELD(300, 7),
    BYTE_FIELD(301, 3), BYTE_FIELD(302, 4), BYTE_FIELD(303, 5), BYTE_FIELD(304, 11), BYTE_FIELD(305, 8),
    BYTE_FIELD(306, 9), BYTE_FIELD(307, 10),
    U32_FIELD(308, jumpCooldown), F32_FIELD(309, ticksPerSecond),
    U32_FIELD(310, scriptTableSize1), U32_FIELD(311, scriptTableSize2), U32_FIELD(312, extraUpdaterCount),
    F32_FIELD(313, updaterFactor),
    U32_FIELD(314, timelineLength), U32_FIELD(315, horizon), U32_FIELD(316, headerValue10),
    U32_FIELD(317, headerValue11), U32_FIELD(318, newObjectMarkingTime),
    IntField(
        319, [](const S& s, int) { return static_cast<double>(static_cast<int16_t>(s.typeTableValue)); },
        [](S& s, int, double v) { s.typeTableValue = static_cast<uint16_t>(Narrow<int16_t>(v)); }),
    TextField(
        320, [](const S& s, int) { return s.scenarioFileName; },
        [](S& s, int, std::string_view v) { s.scenarioFileName = std::string(v.substr(0, S::kNameWidth - 1)); }),
    TextField(
        321, [](const S& s, int) { return s.globalScriptFileName; },
        [](S& s, int, std::string_view v) { s.globalScriptFileName = std::string(v.substr(0, S::kNameWidth - 1)); }),
    F32_FIELD(322, environment[0]), F32_FIELD(323, environment[1]), F32_FIELD(324, environment[2]),
    F32_FIELD(325, environment[3]), F32_FIELD(326, environment[4]),
    IntField(
        327, [](const S& s, int) { return static_cast<double>(s.environmentValue); },
        [](S& s, int, double v) { s.environmentValue = Narrow<uint16_t>(v); }),
};

// No bounds check on `p`. `ShowPlayerSettings` and `ApplyGameSettings` check the player before any
// player field runs.
#define P(s, p) (s).players[static_cast<size_t>(p)]
// An unsigned 32-bit member is shown through `int32_t`, so 0xFFFFFFFF shows as -1, and -1 writes
// back 0xFFFFFFFF.
#define PLAYER_U32(setting, member)                                                                      \
  IntField(                                                                                              \
      setting, [](const S& s, int p) { return static_cast<double>(static_cast<int32_t>(P(s, p).member)); }, \
      [](S& s, int p, double v) { P(s, p).member = static_cast<uint32_t>(Narrow<int32_t>(v)); })
// Clamped to 0 to 65535 on write: 70000 is stored as 65535, and -5 as 0.
#define PLAYER_U16(setting, member)                                                       \
  IntField(                                                                               \
      setting, [](const S& s, int p) { return static_cast<double>(P(s, p).member); },     \
      [](S& s, int p, double v) { P(s, p).member = Narrow<uint16_t>(v); })
// Shown signed and stored as the same 16 bits, so a stored 65535 shows as -1, and -1 writes back
// 65535.
#define PLAYER_S16(setting, member)                                                                      \
  IntField(                                                                                              \
      setting, [](const S& s, int p) { return static_cast<double>(static_cast<int16_t>(P(s, p).member)); }, \
      [](S& s, int p, double v) { P(s, p).member = static_cast<uint16_t>(Narrow<int16_t>(v)); })
// One of the record's player bytes, clamped to 0 to 255 on write.
#define PLAYER_BYTE(setting, index)                                                                \
  IntField(                                                                                        \
      setting, [](const S& s, int p) { return static_cast<double>(P(s, p).playerBytes[index]); },  \
      [](S& s, int p, double v) { P(s, p).playerBytes[index] = Narrow<uint8_t>(v); })
// At most `width - 1` bytes are kept. A description keeps up to 65535, and longer text is cut, not
// refused.
#define PLAYER_TEXT(setting, member, width)                                                           \
  TextField(                                                                                          \
      setting, [](const S& s, int p) { return P(s, p).member; },                                      \
      [](S& s, int p, std::string_view v) { P(s, p).member = std::string(v.substr(0, (width) - 1)); })

// One player's record in the order the settings show it.
const std::array<F, 21> kPlayerFields = {
    IntField(
        330, [](const S& s, int p) { return static_cast<double>(static_cast<int8_t>(P(s, p).present)); },
        [](S& s, int p, double v) { P(s, p).present = static_cast<uint8_t>(Narrow<int8_t>(v)); }),
    PLAYER_TEXT(331, label, S::kLabelWidth),
    PLAYER_BYTE(332, 0), PLAYER_BYTE(333, 1), PLAYER_BYTE(334, 2),
    PLAYER_TEXT(335, description, 65536),
    PLAYER_U32(336, power), PLAYER_U32(337, materials), PLAYER_U32(338, reserveSoldiers),
    PLAYER_U32(339, rareMaterials),
    PLAYER_U16(340, allyMask), PLAYER_U16(341, resourceValueB),
    PLAYER_TEXT(342, fileName, S::kNameWidth),
    PLAYER_U32(343, cust1), PLAYER_U32(344, cust2),
    FloatField(
        345, [](const S& s, int p) { return static_cast<double>(P(s, p).energyRate); },
        [](S& s, int p, double v) { P(s, p).energyRate = Narrow<float>(v); }),
    PLAYER_S16(346, cust3to7[0]), PLAYER_S16(347, cust3to7[1]), PLAYER_S16(348, cust3to7[2]),
    PLAYER_S16(349, cust3to7[3]), PLAYER_S16(350, cust3to7[4]),
};

void Show(InterfaceRoot& root, const F& field, const S& s, int player) {
  switch (field.type) {
    // Every number getter reads a member of 32 bits or fewer and returns it as a value an
    // `int32_t` holds, so this cast loses nothing for integer fields.
    case F::Int: root.SetSettingInt(field.setting, static_cast<int32_t>(field.number(s, player))); break;
    case F::Float: root.SetSettingFloat(field.setting, static_cast<float>(field.number(s, player))); break;
    case F::Text: root.SetSettingString(field.setting, field.text(s, player)); break;
  }
}

void Apply(InterfaceRoot& root, const F& field, S& s, int player) {
  Setting* setting = root.SettingAt(field.setting);
  // A field whose setting does not exist keeps its scenario value.
  if (setting == nullptr) return;
  switch (field.type) {
    case F::Int: field.setNumber(s, player, setting->GetInt()); break;
    case F::Float: field.setNumber(s, player, setting->GetFloat()); break;
    case F::Text: {
      const std::string* text = setting->GetString();
      // A setting without a string writes an empty text, clearing the field.
      field.setText(s, player, text != nullptr ? *text : std::string());
      break;
    }
  }
}

}  // namespace

// Views over the static tables, valid for the program's life.
std::span<const ScenarioSettingField> GameSettingFields() { return kGameFields; }
std::span<const ScenarioSettingField> PlayerSettingFields() { return kPlayerFields; }

void ShowGameSettings(InterfaceRoot& root, const ScenarioSettings& scenario) {
  for (const F& field : kGameFields) Show(root, field, scenario, 0);
  // The shown player and the "show again" flag are reset before the record is shown. The shown
  // player is then read back, so player 0 is shown even when setting 328 does not exist.
  root.SetSettingInt(GameSettingIndex::kShownPlayer, 0);
  root.SetSettingInt(GameSettingIndex::kShowPlayerAgain, 0);
  const Setting* shown = root.SettingAt(GameSettingIndex::kShownPlayer);
  ShowPlayerSettings(root, shown != nullptr ? shown->GetInt() : 0, scenario);
}

void ShowPlayerSettings(InterfaceRoot& root, int32_t player, const ScenarioSettings& scenario) {
  // An out-of-range player shows nothing, leaving the previous record's values in the settings.
  if (player < 0 || player >= ScenarioSettings::kPlayerRecords) return;
  for (const F& field : kPlayerFields) Show(root, field, scenario, player);
}

void ApplyGameSettings(InterfaceRoot& root, ScenarioSettings& scenario) {
  for (const F& field : kGameFields) Apply(root, field, scenario, 0);
  const Setting* shown = root.SettingAt(GameSettingIndex::kShownPlayer);
  // Only the shown player's record is written back, so the other records keep their values.
  // Without the setting, -1 skips the records entirely.
  const int32_t player = shown != nullptr ? shown->GetInt() : -1;
  if (player < 0 || player >= ScenarioSettings::kPlayerRecords) return;
  for (const F& field : kPlayerFields) Apply(root, field, scenario, player);
}

void ShowOpenedGame(InterfaceRoot& root, const ClientGame& game, const GameSession& session) {
  ShowGameSettings(root, game.Scenario());
  // Only the file's stem is shown, so "maps/Alpha.scn" shows "Alpha".
  root.SetSettingString(190, sys::TextFromFileName(std::filesystem::path(session.ScenarioFile()).stem().string()));
  root.SetSettingFloat(48, game.rate);
  const uint32_t local = game.LocalPlayer().LocalPlayer();
  // A local player index past the session's names shows an empty name.
  root.SetSettingString(191, local < session.PlayerNames().size() ? session.PlayerNames()[local] : std::string());
  root.SetSettingBool(206, game.IsNetwork() ? 1 : 0);
  // The host's game runs on its own engine: a link to it that breaks cannot be joined again.
  root.SetSettingBool(220, game.IsNetwork() && session.EngineRunning() ? 1 : 0);
  root.SetSettingBool(207, game.IsReplay() ? 1 : 0);
  // The engine only plays replays of the version the game writes: 212 shows no version
  // warning, only the note that the replay has ended.
  if (game.IsReplay()) root.SetSettingString(515, session.ScenarioFile());
  root.SetSettingBool(205, game.IsNetwork() ? 1 : 0);
  const GameFilesDescription& files = game.Files();
  // Slot 0 takes the level's path, and the file entries fill the rest in order, so entry 0 goes to
  // 496 and entry 2 to 517.
  static constexpr std::array<uint16_t, 7> kFileSettings{512, 496, 516, 517, 506, 518, 509};
  // The level's paths are shown (the editor's top line, its messages) as the game's text;
  // the editor turns them back into the same files (sys::PathWithTypedName).
  root.SetSettingString(kFileSettings[0], sys::PathAsText(files.path));
  for (size_t slot = 0; slot < files.entries.size(); ++slot)
    root.SetSettingString(kFileSettings[slot + 1], sys::PathAsText(files.entries[slot].name));
}
