// Replay and autosave file names and the game's display name.
#include "host/SaveFileNames.h"

#include <cstdio>
#include <optional>

#include "sys/Text1252.h"

std::string StartDateText(const std::tm& local) {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%.2d.%.2d_%.2d.%.2d.%.2d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

namespace {

// Cuts `name` at its last "." when there is one that is not the first character.
void CutExtension(std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
}

// A file name's part made of the display name (UTF-8, from sys::FileNameFromText) cut to at
// most `room` bytes before a letter's lead byte, never inside a letter.
std::string NameWithin(const std::string& name, size_t room) {
  if (name.size() <= room) return name;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// The room a file name leaves for the display name beside its `fixed` other bytes; none when
// even those do not fit.
std::optional<size_t> RoomForName(size_t fixed) {
  if (fixed > kMaxFileNameBytes) return std::nullopt;
  return kMaxFileNameBytes - fixed;
}

}  // namespace

std::string GameDisplayName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = sys::TextFromFileName(slash == std::string::npos ? path : path.substr(slash + 1));
  static constexpr char kAutosavePrefix[] = "Autosave_";
  // "Autosave_" and the date with its separator: "Autosave_2024.01.02_03.04.05_".
  static constexpr size_t kAutosaveHead = 29;
  if (name.rfind(kAutosavePrefix, 0) == 0) {
    if (name.size() > kAutosaveHead) name.erase(0, kAutosaveHead);
    CutExtension(name);  // ".sts"
    CutExtension(name);  // ".<profile>"
    return name;
  }
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.size() >= 4 && dot == name.size() - 4) name.resize(dot);
  return name;
}

std::string ReplayDisplayName(const std::string& replayPath) {
  std::string name = GameDisplayName(replayPath);
  // "2024.01.02_03.04.05-": digits with the date's separators at their places, then "-".
  static constexpr char kDatePattern[] = "0000.00.00_00.00.00-";
  static constexpr size_t kDateHead = sizeof kDatePattern - 1;
  if (name.size() <= kDateHead) return name;
  for (size_t i = 0; i < kDateHead; ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kDatePattern[i] == '0' ? !digit : name[i] != kDatePattern[i]) return name;
  }
  return name.substr(kDateHead);
}

std::string ReplayFileName(const std::string& dataFolder, const std::string& dateText,
                           const std::string& displayName, unsigned attempt) {
  const std::string suffix = (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".rrp";
  const std::optional<size_t> room = RoomForName(dateText.size() + 1 + suffix.size());
  if (!room) return {};
  return dataFolder + "/replays/" + dateText + "-" + NameWithin(sys::FileNameFromText(displayName), *room) + suffix;
}

std::string AutosaveFileName(const std::string& dataFolder, const std::string& dateText,
                             const std::string& displayName, const std::string& profileName) {
  if (profileName.empty()) return {};
  static constexpr char kPrefix[] = "Autosave_";
  const std::string tail = "." + sys::FileNameFromText(profileName) + ".sts";
  const std::optional<size_t> room = RoomForName(sizeof kPrefix - 1 + dateText.size() + 1 + tail.size());
  if (!room) return {};
  return dataFolder + "/profiles/" + kPrefix + dateText + "_" + NameWithin(sys::FileNameFromText(displayName), *room) +
         tail;
}
