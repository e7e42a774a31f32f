// File lists for the menus: scanning, order, selection, and the saved games' requests.
#include "session/FileList.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>

#include "net/MessageClient.h"
#include "platform/PlatformFiles.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

constexpr uint8_t kPauseRequest = 38;
constexpr uint8_t kSaveRequest = 40;

std::vector<uint8_t> Terminated(const std::string& path) {
  std::vector<uint8_t> bytes(path.begin(), path.end());
  bytes.push_back(0);
  return bytes;
}

}  // namespace

std::string FileListEntry::FileName() const {
  if (!diskName.empty()) return diskName;
  return sys::FileNameFromText(extension.empty() ? name : name + "." + extension);
}

bool FileListLess(const FileListEntry& a, const FileListEntry& b) {
  // Empty names sort before every other name.
  if (a.name.empty() != b.name.empty()) return a.name.empty();
  if (const int c = sys::CompareTextForLists(a.name, b.name); c != 0) return c < 0;
  if (a.extension != b.extension) return a.extension < b.extension;
  return a.diskName < b.diskName;
}

// --- FileList

void FileList::Scan(const std::string& folder, std::span<const std::string> extensions, bool cut) {
  std::vector<FileListEntry> entries;
  for (const std::string& extension : extensions) {
    for (std::string& file : platform::ListDirectory(extension, folder, false)) {
      // Names become the game's text here, once; the file keeps its name on the disk, which
      // opens it whichever way it was written.
      FileListEntry entry;
      const std::string text = sys::TextFromFileName(file);
      const size_t point = text.rfind('.');
      if (cut && point != std::string::npos) {
        entry.name = text.substr(0, point);
        entry.extension = text.substr(point + 1);
      } else {
        entry.name = text;
      }
      entry.diskName = std::move(file);
      entries.push_back(std::move(entry));
    }
  }
  SetEntries(folder, std::move(entries));
}

void FileList::SetEntries(const std::string& folder, std::vector<FileListEntry> entries) {
  folder_ = folder;
  entries_ = std::move(entries);
  std::sort(entries_.begin(), entries_.end(), FileListLess);
}

void FileList::Clear() {
  entries_.clear();
  selectedPath_.clear();
}

std::string FileList::PathOf(int32_t i) const {
  if (!Has(i)) return {};
  return folder_ + "/" + entries_[static_cast<size_t>(i)].FileName();
}

int32_t FileList::Find(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// --- LevelList

void LevelList::Refresh() {
  static const std::array<std::string, 3> kExtensions = {"tsc", "sts", "rrp"};
  list_.Scan(folder_, kExtensions, true);
}

void LevelList::Select(int32_t i) { list_.SetSelectedPath(list_.PathOf(i)); }

// --- SavedStateList

void SavedStateList::Refresh(const std::string& profilesFolder, const std::string& profileName) {
  folder_ = profilesFolder;
  profile_ = profileName.empty() ? std::string("default") : profileName;
  const std::string tail = "." + profile_ + ".sts";
  std::vector<FileListEntry> entries;
  if (!folder_.empty()) {
    // Profiles and saves are told apart by their names as the game's text, so that a save
    // under a Windows-1252 file name of an earlier build stays its profile's.
    std::vector<std::string> profiles;
    for (const std::string& file : platform::ListDirectory("plr", folder_, false))
      if (file.size() > 4) profiles.push_back(sys::TextFromFileName(file.substr(0, file.size() - 4)));
    for (std::string& file : platform::ListDirectory("sts", folder_, false)) {
      const std::string text = sys::TextFromFileName(file);
      if (!IsSaveOfProfile(text, profile_, profiles)) continue;
      entries.push_back(FileListEntry{text.substr(0, text.size() - tail.size()), profile_ + ".sts", std::move(file)});
    }
  }
  list_.SetEntries(folder_, std::move(entries));
}

void SavedStateList::SelectPath(int32_t i) { list_.SetSelectedPath(list_.PathOf(i)); }

std::string FileRemovalProblem(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "its folder may not be changed";
    case EROFS: return "its folder is on a disk that is read-only";
    case EISDIR: return "a folder stands in its place";
    case EBUSY: return "another program is using it";
    default: return std::strerror(error);
  }
}

bool SavedStateList::DeleteEntry(int32_t i) {
  deleteError_.clear();
  const std::string path = list_.PathOf(i);
  if (path.empty()) return false;
  const bool deleted = ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (!deleted) deleteError_ = FileRemovalProblem(errno);
  if (list_.SelectedPath() == path) list_.SetSelectedPath({});
  Refresh();
  return deleted;
}

std::vector<uint8_t> SavedStateList::SaveOverPayload(int32_t i) const {
  const std::string path = list_.PathOf(i);
  return path.empty() ? std::vector<uint8_t>{} : Terminated(path);
}

std::string SavedStateList::SavePath(std::string_view typedName) const {
  // A save of that name already listed is written over under its own file name (one an
  // earlier build wrote in Windows-1252), not beside it under a second file the list would
  // show with the same name.
  const std::string name = SaveNameFromInput(typedName);
  if (const int32_t listed = list_.Find(name); listed >= 0) return list_.PathOf(listed);
  return folder_ + "/" + sys::FileNameFromText(name + "." + profile_ + ".sts");
}

std::vector<uint8_t> SavedStateList::SavePayload(std::string_view typedName) const {
  return Terminated(SavePath(typedName));
}

bool SavedStateList::SaveOverEntry(MessageClient& engine, int32_t i, bool gamePaused) const {
  const std::vector<uint8_t> payload = SaveOverPayload(i);
  return !payload.empty() && SendSaveRequest(engine, payload, gamePaused);
}

bool SavedStateList::RequestSave(MessageClient& engine, std::string_view typedName, bool gamePaused) const {
  if (folder_.empty()) return false;
  return SendSaveRequest(engine, SavePayload(typedName), gamePaused);
}

bool SavedStateList::AskBeforeReplacing(std::string_view typedName) {
  const std::string path = SavePath(typedName);
  const bool ask = sys::FileExists(path) && path != replaceAsked_;
  replaceAsked_ = ask ? path : std::string();
  return ask;
}

bool IsSaveOfProfile(std::string_view file, std::string_view profile, const std::vector<std::string>& profiles) {
  const std::string tail = "." + std::string(profile) + ".sts";
  if (file.size() <= tail.size() || !EndsWith(file, tail)) return false;
  for (const std::string& other : profiles) {
    const std::string longer = "." + other + ".sts";
    if (longer.size() > tail.size() && file.size() > longer.size() && EndsWith(file, longer)) return false;
  }
  return true;
}

std::string_view TypedSaveName(std::string_view typed) {
  // The Enter that confirms the name line leaves its line end in the typed text; it is no
  // part of the name (kept, it would become a "_" and miss the save of the same name).
  while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n')) typed.remove_suffix(1);
  // Blanks before or after a name are no part of it: "one " would be a second save that the
  // list shows as "one", beside the first and not told apart from it.
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  return typed;
}

namespace {

// The letters of Windows-1252 beyond ASCII: "Köln", "Zoë" and "Œuvre" are saved as typed.
// None of them is a separator, a dot or a quote in a file name.
bool IsWindows1252Letter(uint8_t byte) {
  if (byte >= 0xC0) return byte != 0xD7 && byte != 0xF7;  // not the signs of times and division
  switch (byte) {
    case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F: return true;
    default: return false;
  }
}

}  // namespace

std::string SaveNameFromInput(std::string_view typed) {
  typed = TypedSaveName(typed);
  std::string name;
  for (const char c : typed.substr(0, std::min(typed.size(), kMaxSaveName))) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '_' || c == '-' || IsWindows1252Letter(static_cast<uint8_t>(c));
    name.push_back(kept ? c : '_');
  }
  return name.empty() ? std::string("save") : name;
}

bool SendSaveRequest(MessageClient& engine, std::span<const uint8_t> payload, bool gamePaused) {
  if (!gamePaused && !engine.Send(kPauseRequest, {})) return false;
  return engine.Send(kSaveRequest, payload);
}

void StripScenarioFileName(std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (EndsWith(name, ".tsc") || EndsWith(name, ".sts")) name.resize(name.size() - 4);
}
