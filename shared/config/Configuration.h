// The settings of configuration.ini: a key/value table that mirrors the file line by line and
// rewrites it whenever a value is set, and the 48 typed fields that Read fills from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of configuration.ini. A line that is no setting (a comment, an empty line) has no
// key and keeps its text as the value, so it stays in its place when the file is written back.
struct ConfigEntry {
  std::optional<std::string> key;
  std::string value;
};

class Configuration {
 public:
  // Finds (or fills on first use) the per-user data folder, loads its configuration.ini and
  // reads the 48 keys, adding each missing one with its default. Without a user data folder
  // it reports "Invalid Configuration" and ends the process with exit code 1.
  static Configuration Read();

  // The same, for a known user data folder (never fails; an unreadable file means defaults).
  static Configuration ReadFromFolder(const std::string& userDataFolder);

  // --- Key/value table ---

  // Replaces the table with the lines of the file at `path`, which later saves rewrite.
  // A file that cannot be read, or is empty, leaves the table empty.
  void Load(const std::string& path);
  // Replaces the table with the lines of `text` (the bytes of a file), keeping the path.
  void LoadText(std::string_view text);
  // Rewrites the whole file: written beside it and renamed over it, so a reader never sees a
  // part of it. False when it cannot be written; the values in memory stay valid.
  bool Save() const;
  // The bytes Save writes.
  std::string SaveText() const;
  void Clear();

  // Parses the line starting at `start` of `text` into `entry`; returns where the next line
  // starts (after the CR and LF characters that follow the line).
  static size_t ParseLine(ConfigEntry& entry, std::string_view text, size_t start);
  // Appends the entry as written to the file; a keyless entry with an empty value writes nothing.
  static void WriteLine(const ConfigEntry& entry, std::string& out);

  // The value of the first entry with exactly this key.
  std::optional<std::string> Find(std::string_view key) const;
  // The value of the first entry whose key's first `n` characters equal the prefix's
  // (compared as strncmp does).
  std::optional<std::string> FindN(std::string_view prefix, size_t n) const;
  // Replaces the value of the first entry with this key, or appends the key; then saves.
  void Set(std::string_view key, std::string_view value);
  // The same without saving, for callers that save once after many changes.
  void SetWithoutSaving(std::string_view key, std::string_view value);

  // Typed access: a missing key is set to the default and the default returned.
  int32_t GetInt(std::string_view key, int32_t defaultValue);
  float GetFloat(std::string_view key, float defaultValue);
  std::string GetString(std::string_view key);
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);

  const std::string& Path() const { return path_; }
  const std::vector<ConfigEntry>& Entries() const { return entries_; }

  // --- Typed fields, in key order (taken from the table once, by Read) ---
  std::string userDataFolder;

  int32_t DisplayXResolution = 0;
  int32_t DisplayYResolution = 0;
  int32_t DisplayFrequency = 0;
  int32_t DisplayColorDepth = 0;
  bool DisplayFullScreen = true;
  float TargetFrameRate = 0.0f;
  uint16_t GameQueryPort = 7013;
  uint16_t GameServerPort = 7014;
  uint16_t LocalServerPort = 7613;
  uint16_t EngineServerPort = 7614;
  uint16_t FreePortPoolStart = 7700;
  uint16_t FreePortPoolEnd = 8700;
  int32_t SendBufferSize = 262144;
  int32_t NumLightSources = 8;
  int32_t PreciseLighting = 3;
  int32_t ShadowMapSize = 2048;
  int32_t PCFShadows = 0;
  bool DepthBlending = false;
  bool SmoothLines = false;
  bool FreeTypeFonts = true;
  int32_t AnisotropicLevel = 0;
  int32_t FullScreenAntiAliasingSamples = 0;
  float Gamma = 1.0f;
  int32_t vsync = -1;
  float MusicVolume = 0.5f;
  float EffectsVolume = 0.85f;
  float CinematicVolume = 1.0f;
  float ListScrollSpeed = 20.0f;
  float CameraRotationSpeed = 70.0f;
  bool OSDrawnMouse = false;
  float AnimatedHierarchyLineSpeed = 0.5f;
  float AnimatedChronoporteeLineSpeed = 0.6f;
  float AnimatedControlActiveLineSpeed = 1.5f;
  std::string CustomSkinFile;
  int32_t UnitMessageDisplayTime = 10000;  // ms
  bool DisplayPlayerCommandsInPast = false;
  bool DisplayPlayerCommandsInPastOnMap = false;
  int32_t PastCommandMessageDisplayTime = 2000;  // ms
  float PlayerInfoUpdateRate = 3.0f;
  float DefaultGlobalTimeRate = 1.0f;
  uint16_t PlayerInitialTimeouts = 3;
  uint16_t TimeoutAccumulationDelay = 60;
  uint16_t MaxReserveTimeouts = 3;
  uint16_t TimeoutDuration = 3;
  bool EnableFogOfWar = true;
  uint16_t TimeTicksConsumedByBestmoveQuery = 0;
  int32_t AIDebugging = 0;
  bool LogGameReplayData = false;

 private:
  void ReadKeys();
  ConfigEntry* FindEntry(std::string_view key);

  std::string path_;
  std::vector<ConfigEntry> entries_;
  bool saveOnSet_ = true;  // off while ReadKeys adds the missing keys
};

// Number forms of configuration.ini, the same in every C locale.
namespace config_numbers {
// As strtol in base 10 with a 32-bit long: leading white space, an optional sign, decimal
// digits, the rest ignored; 0 without digits; saturates at the 32-bit limits.
int32_t ParseInt(std::string_view text);
// The same, telling how many characters the number took (0 when there was none).
int32_t ParseInt(std::string_view text, size_t& consumed);
// As strtod: leading white space, an optional sign, a decimal or hexadecimal number with an
// optional exponent, "inf"/"infinity"/"nan"; the rest ignored; 0 without a number;
// overflow gives an infinity, underflow zero.
double ParseDouble(std::string_view text);
// "%d" and "%f" (six decimals, always a dot).
std::string FormatInt(int32_t value);
std::string FormatFloat(double value);
// Seconds to milliseconds in 32-bit float arithmetic, truncated toward zero, saturated at
// the 32-bit limits; NaN gives 0.
int32_t SecondsToMs(float seconds);
}  // namespace config_numbers

// The full path of the per-user data folder: "Vorlen" in the documents folder. The first time,
// it is filled with a copy of the "Vorlen_LocalUserData" folder of the current directory (the
// folder the program was started from). None when the folder is missing and cannot be made.
std::optional<std::string> GetUserDataFolder();
