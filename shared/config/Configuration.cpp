// Configuration: the key/value table of configuration.ini (load, parse, save) and the reading
// of the 48 typed fields.
//
// Index: table loading and line parsing; saving; find and set; typed access; Read.
#include "config/Configuration.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sys/FatalError.h"
#include "sys/Files.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// --- Table loading and line parsing ---

void Configuration::Clear() { entries_.clear(); }

void Configuration::Load(const std::string& path) {
  path_ = path;
  std::string text;
  if (!sys::ReadWholeFile(path, text)) text.clear();
  LoadText(text);
}

void Configuration::LoadText(std::string_view text) {
  Clear();
  if (text.empty()) return;
  // One entry per LF and one more; each parse also eats the empty lines after its line, so
  // the entries left over once the text is used up are empty keyless ones (never written).
  size_t lineCount = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  entries_.reserve(lineCount);
  size_t position = 0;
  // Lines separated by a lone CR are not counted by the LFs; they are parsed all the same, so
  // no setting or comment of such a file is dropped at the next save.
  while (entries_.size() < lineCount || position < text.size()) {
    ConfigEntry entry;
    position = ParseLine(entry, text, position);
    entries_.push_back(std::move(entry));
  }
}

size_t Configuration::ParseLine(ConfigEntry& entry, std::string_view text, size_t start) {
  entry.key.reset();
  entry.value.clear();
  size_t i = std::min(start, text.size());
  auto untilLineEnd = [&](size_t from) {
    size_t end = from;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    return end;
  };
  if (i == text.size() || text[i] == '#' || IsLineEnd(text[i])) {
    size_t end = untilLineEnd(i);
    entry.value.assign(text.substr(i, end - i));
    i = end;
  } else {
    // The key runs to the first "=" or LF, so a line without "=" keeps a CR at its end.
    size_t keyEnd = i;
    while (keyEnd < text.size() && text[keyEnd] != '=' && text[keyEnd] != '\n') ++keyEnd;
    entry.key.emplace(text.substr(i, keyEnd - i));
    i = keyEnd;
    while (i < text.size() && text[i] == '=') ++i;
    size_t end = untilLineEnd(i);
    entry.value.assign(text.substr(i, end - i));
    i = end;
  }
  while (i < text.size() && IsLineEnd(text[i])) ++i;
  return i;
}

// --- Saving ---

void Configuration::WriteLine(const ConfigEntry& entry, std::string& out) {
  if (entry.key) {
    out += *entry.key;
    out += '=';
    out += entry.value;
    out += "\r\n";
  } else if (!entry.value.empty()) {
    out += entry.value;
    out += "\r\n";
  }
}

std::string Configuration::SaveText() const {
  std::string out;
  for (const ConfigEntry& entry : entries_) WriteLine(entry, out);
  return out;
}

bool Configuration::Save() const {
  // The client and the engine share the file: a new file renamed over the old one means a
  // crash or a concurrent reader never meets a half-written file.
  if (path_.empty()) return false;
  return sys::WriteFileAtomically(path_, SaveText());
}

// --- Find and set ---

ConfigEntry* Configuration::FindEntry(std::string_view key) {
  for (ConfigEntry& entry : entries_) {
    if (entry.key && *entry.key == key) return &entry;
  }
  return nullptr;
}

std::optional<std::string> Configuration::Find(std::string_view key) const {
  for (const ConfigEntry& entry : entries_) {
    if (entry.key && *entry.key == key) return entry.value;
  }
  return std::nullopt;
}

std::optional<std::string> Configuration::FindN(std::string_view prefix, size_t n) const {
  const std::string prefixText(prefix);
  for (const ConfigEntry& entry : entries_) {
    if (entry.key && std::strncmp(entry.key->c_str(), prefixText.c_str(), n) == 0) return entry.value;
  }
  return std::nullopt;
}

void Configuration::Set(std::string_view key, std::string_view value) {
  SetWithoutSaving(key, value);
  if (saveOnSet_) Save();
}

void Configuration::SetWithoutSaving(std::string_view key, std::string_view value) {
  if (ConfigEntry* entry = FindEntry(key)) {
    entry->value.assign(value);
  } else {
    entries_.push_back(ConfigEntry{std::string(key), std::string(value)});
  }
}

// --- Typed access ---

int32_t Configuration::GetInt(std::string_view key, int32_t defaultValue) {
  std::optional<std::string> value = Find(key);
  if (!value) {
    SetInt(key, defaultValue);
    return defaultValue;
  }
  return config_numbers::ParseInt(*value);
}

float Configuration::GetFloat(std::string_view key, float defaultValue) {
  std::optional<std::string> value = Find(key);
  if (!value) {
    SetFloat(key, defaultValue);
    return defaultValue;
  }
  return static_cast<float>(config_numbers::ParseDouble(*value));
}

std::string Configuration::GetString(std::string_view key) {
  std::optional<std::string> value = Find(key);
  if (!value) {
    Set(key, "");
    return {};
  }
  return *value;
}

void Configuration::SetInt(std::string_view key, int32_t value) { Set(key, config_numbers::FormatInt(value)); }
void Configuration::SetFloat(std::string_view key, float value) { Set(key, config_numbers::FormatFloat(value)); }
void Configuration::SetString(std::string_view key, std::string_view value) { Set(key, value); }

// --- Read ---

Configuration Configuration::Read() {
  std::optional<std::string> folder = GetUserDataFolder();
  if (!folder) {
    sys::Fatal("Invalid Configuration",
               "The Vorlen directory within the current user's home directory is corrupt or the "
               "home directory is unwritable.",
               1);
  }
  return ReadFromFolder(*folder);
}

Configuration Configuration::ReadFromFolder(const std::string& userDataFolder) {
  Configuration configuration;
  configuration.userDataFolder = userDataFolder;
  // What writers killed in earlier runs left beside the file goes before anything is read.
  sys::RemoveStaleTemporaries(userDataFolder);
  configuration.Load(userDataFolder + "/configuration.ini");
  configuration.ReadKeys();
  return configuration;
}

void Configuration::ReadKeys() {
  using config_numbers::SecondsToMs;
  // A bool is true only for exactly 1; a u16 keeps the low 16 bits.
  auto getBool = [this](std::string_view key, int32_t defaultValue) { return GetInt(key, defaultValue) == 1; };
  auto getU16 = [this](std::string_view key, int32_t defaultValue) {
    return static_cast<uint16_t>(static_cast<uint32_t>(GetInt(key, defaultValue)) & 0xFFFFu);
  };
  // Missing keys are only appended here, so the file is written once at the end (when any
  // was added) instead of once per key.
  const size_t entriesBefore = entries_.size();
  saveOnSet_ = false;

  DisplayXResolution = GetInt("DisplayXResolution", 0);
  DisplayYResolution = GetInt("DisplayYResolution", 0);
  DisplayFrequency = GetInt("DisplayFrequency", 0);
  DisplayColorDepth = GetInt("DisplayColorDepth", 0);
  DisplayFullScreen = getBool("DisplayFullScreen", 1);
  TargetFrameRate = static_cast<float>(GetInt("TargetFrameRate", 0));
  GameQueryPort = getU16("GameQueryPort", 7013);
  GameServerPort = getU16("GameServerPort", 7014);
  LocalServerPort = getU16("LocalServerPort", 7613);
  EngineServerPort = getU16("EngineServerPort", 7614);
  FreePortPoolStart = getU16("FreePortPoolStart", 7700);
  FreePortPoolEnd = getU16("FreePortPoolEnd", 8700);
  SendBufferSize = GetInt("SendBufferSize", 262144);
  NumLightSources = GetInt("NumLightSources", 8);
  PreciseLighting = GetInt("PreciseLighting", 3);
  ShadowMapSize = GetInt("ShadowMapSize", 2048);
  PCFShadows = GetInt("PCFShadows", 0);
  DepthBlending = getBool("DepthBlending", 0);
  SmoothLines = getBool("SmoothLines", 0);
  FreeTypeFonts = getBool("FreeTypeFonts", 1);
  AnisotropicLevel = GetInt("AnisotropicLevel", 0);
  FullScreenAntiAliasingSamples = GetInt("FullScreenAntiAliasingSamples", 0);
  Gamma = GetFloat("Gamma", 1.0f);
  vsync = GetInt("vsync", -1);
  MusicVolume = GetFloat("MusicVolume", 0.5f);
  EffectsVolume = GetFloat("EffectsVolume", 0.85f);
  CinematicVolume = GetFloat("CinematicVolume", 1.0f);
  ListScrollSpeed = static_cast<float>(GetInt("ListScrollSpeed", 20));
  CameraRotationSpeed = static_cast<float>(GetInt("CameraRotationSpeed", 70));
  OSDrawnMouse = getBool("OSDrawnMouse", 0);
  AnimatedHierarchyLineSpeed = GetFloat("AnimatedHierarchyLineSpeed", 0.5f);
  AnimatedChronoporteeLineSpeed = GetFloat("AnimatedChronoporteeLineSpeed", 0.6f);
  AnimatedControlActiveLineSpeed = GetFloat("AnimatedControlActiveLineSpeed", 1.5f);
  CustomSkinFile = GetString("CustomSkinFile");
  UnitMessageDisplayTime = SecondsToMs(GetFloat("UnitMessageDisplayTime", 10.0f));
  DisplayPlayerCommandsInPast = getBool("DisplayPlayerCommandsInPast", 0);
  DisplayPlayerCommandsInPastOnMap = getBool("DisplayPlayerCommandsInPastOnMap", 0);
  PastCommandMessageDisplayTime = SecondsToMs(GetFloat("PastCommandMessageDisplayTime", 2.0f));
  PlayerInfoUpdateRate = GetFloat("PlayerInfoUpdateRate", 3.0f);
  DefaultGlobalTimeRate = GetFloat("DefaultGlobalTimeRate", 1.0f);
  PlayerInitialTimeouts = getU16("PlayerInitialTimeouts", 3);
  TimeoutAccumulationDelay = getU16("TimeoutAccumulationDelay", 60);
  MaxReserveTimeouts = getU16("MaxReserveTimeouts", 3);
  TimeoutDuration = getU16("TimeoutDuration", 3);
  EnableFogOfWar = getBool("EnableFogOfWar", 1);
  TimeTicksConsumedByBestmoveQuery = getU16("TimeTicksConsumedByBestmoveQuery", 0);
  AIDebugging = GetInt("AIDebugging", 0);
  LogGameReplayData = getBool("LogGameReplayData", 0);
  saveOnSet_ = true;
  if (entries_.size() != entriesBefore) Save();
}
