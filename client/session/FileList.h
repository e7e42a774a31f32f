// File lists for the menus: the profiles, the levels in "./levels/" and the selected
// profile's saved games. Each entry keeps its name and extension apart, as the game's text,
// and the file's name on the disk; the list is sorted by name in the lists' order (letter
// case ignored, accented letters with their base letters), empty names first.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class MessageClient;

struct FileListEntry {
  std::string name;       // the game's text (Windows-1252)
  std::string extension;  // what follows the point after the name; empty: no point
  // The file's name on the disk as the folder lists it. Empty: the name and extension's
  // file name (sys::FileNameFromText).
  std::string diskName = {};
  std::string FileName() const;
};

// The list order: names in sys::CompareTextForLists's order, empty first, then the
// extensions' bytes.
bool FileListLess(const FileListEntry& a, const FileListEntry& b);

class FileList {
 public:
  // The files of `folder` with each extension in turn (extensions matched ignoring case).
  // With `cut` an entry's name is the file name before its last point and the extension
  // what follows; without it the whole file name is the name.
  void Scan(const std::string& folder, std::span<const std::string> extensions, bool cut);
  // Replaces the entries (sorted here) and keeps `folder`.
  void SetEntries(const std::string& folder, std::vector<FileListEntry> entries);
  void Clear();

  const std::string& Folder() const { return folder_; }
  const std::vector<FileListEntry>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }
  bool Has(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < entries_.size(); }
  // Entry i's "<folder>/<file name>"; empty for an index outside the list.
  std::string PathOf(int32_t i) const;
  // The index of the first entry with this exact name (the game's text), or -1.
  int32_t Find(std::string_view name) const;

  const std::string& SelectedPath() const { return selectedPath_; }
  void SetSelectedPath(std::string path) { selectedPath_ = std::move(path); }

 private:
  std::string folder_;
  std::vector<FileListEntry> entries_;
  std::string selectedPath_;
};

// The scenarios, saved games and replays in "./levels/" (relative to the folder the client
// starts in).
class LevelList {
 public:
  static constexpr const char* kFolder = "./levels";
  explicit LevelList(std::string folder = kFolder) : folder_(std::move(folder)) { Refresh(); }
  void Refresh();
  // Selected path := "<folder>/<name>.<extension>" of entry i; -1 or an index outside the
  // list clears it.
  void Select(int32_t i);
  const FileList& List() const { return list_; }
  const std::string& SelectedPath() const { return list_.SelectedPath(); }

 private:
  std::string folder_;
  FileList list_;
};

// The saved games of one profile in the profiles folder: files named
// "<name>.<profile>.sts" with a name before it (the engine's autosaves among them).
class SavedStateList {
 public:
  void Refresh(const std::string& profilesFolder, const std::string& profileName);
  // Refresh with the folder and profile of the last refresh.
  void Refresh() { Refresh(folder_, profile_); }
  // Selected path := "<folder>/<file>" of entry i; -1 or an index outside clears it.
  void SelectPath(int32_t i);
  // Deletes entry i's file and refreshes; false when there was no such entry or the file
  // stays (DeleteError then says why). A file already gone counts as deleted.
  bool DeleteEntry(int32_t i);
  // Why the last DeleteEntry left its file, as words that follow "could not be deleted: ".
  const std::string& DeleteError() const { return deleteError_; }
  // The save request payloads (the path and its terminating zero byte) for writing over
  // entry i (empty outside the list), and for a typed name.
  std::vector<uint8_t> SaveOverPayload(int32_t i) const;
  std::vector<uint8_t> SavePayload(std::string_view typedName) const;
  // The file a save under the typed name writes (SavePayload without its terminator).
  std::string SavePath(std::string_view typedName) const;
  // Sends a save request (kind 40) to the engine; in a running game a pause request
  // (kind 38) goes first on the same link, since the engine saves only while paused. False
  // when nothing could be sent.
  bool SaveOverEntry(MessageClient& engine, int32_t i, bool gamePaused) const;
  bool RequestSave(MessageClient& engine, std::string_view typedName, bool gamePaused) const;
  // Whether a save under the typed name must first ask the player: true when it would write
  // over a saved game the player was not told of. The first such request remembers the name
  // and asks; the next save under that same name goes ahead and replaces it; a save under
  // another name forgets it.
  bool AskBeforeReplacing(std::string_view typedName);

  const FileList& List() const { return list_; }
  const std::string& SelectedPath() const { return list_.SelectedPath(); }
  const std::string& Folder() const { return folder_; }
  const std::string& Profile() const { return profile_; }

 private:
  std::string folder_;
  std::string profile_ = "default";
  FileList list_;
  // The save that the player was told a save under its name replaces.
  std::string replaceAsked_;
  std::string deleteError_;
};

// Why a file could not be removed (`error` an errno value), as words for the player.
std::string FileRemovalProblem(int error);

// Whether the saved state named `file` (as the game's text) is profile `profile`'s
// ("<name>.<profile>.sts"). A
// save belongs to the longest of `profiles` (the names of every profile) it ends in: with
// "Smith" and "J.Smith", "y.J.Smith.sts" is J.Smith's only.
bool IsSaveOfProfile(std::string_view file, std::string_view profile, const std::vector<std::string>& profiles);

// The longest save name the player may type, in bytes; a longer one is refused, not cut.
inline constexpr size_t kMaxSaveName = 63;
// The longest file name the disk takes, in bytes (of UTF-8: a Windows-1252 letter beyond
// ASCII takes two or three).
inline constexpr size_t kMaxFileNameBytes = 255;
// The typed save name without the line ends at its end (the Enter that confirmed the line)
// and without the blanks before and after it.
std::string_view TypedSaveName(std::string_view typed);
// A typed save name made safe as a file name part: line ends at its end and blanks around it
// are dropped, other bytes than letters (those of Windows-1252 beyond ASCII too), digits,
// blank, "_" and "-" become "_", at most
// `kMaxSaveName` bytes, empty becomes "save".
std::string SaveNameFromInput(std::string_view typed);

// Sends the save request payload as kind 40, after a pause request (kind 38) when the game
// runs.
bool SendSaveRequest(MessageClient& engine, std::span<const uint8_t> payload, bool gamePaused);

// Cuts off everything up to the last "/" and a ".tsc" or ".sts" ending.
void StripScenarioFileName(std::string& name);
