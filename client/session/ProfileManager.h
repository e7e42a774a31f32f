// Profiles: the player's named profiles in the profiles folder of the per-user data folder,
// the selected one's campaign file with its progress, and the current campaign and level
// that the next engine launch passes on.
//
// Profile file "<name>.plr", little-endian: u8 n and n bytes of the campaign file name
// ("campaign.cpg" for a new profile), then 8 progress records (u16 levels completed, u32
// first and u32 second check value of the last level completed).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/CampaignFile.h"
#include "session/FileList.h"

struct ProfileProgress {
  uint16_t levels = 0;
  uint32_t firstCheck = 0;
  uint32_t secondCheck = 0;
  bool operator==(const ProfileProgress&) const = default;
};

struct ProfileFile {
  static constexpr size_t kRecords = 8;
  static constexpr size_t kRecordBytes = 10;
  std::string campaignFile = "campaign.cpg";
  std::array<ProfileProgress, kRecords> progress{};
};

// A profile file's bytes; a file cut short gives 0 for the records it lacks. False (and a
// reason) only when not even the campaign file name is there.
bool ReadProfileFile(std::span<const uint8_t> bytes, ProfileFile& out, std::string& error);
std::vector<uint8_t> EncodeProfileFile(const ProfileFile& profile);
// Campaign c's record offset in a profile file whose campaign file name has n bytes.
inline size_t ProfileRecordOffset(size_t nameBytes, size_t c) {
  return 1 + nameBytes + ProfileFile::kRecordBytes * c;
}

class ProfileManager {
 public:
  static constexpr int32_t kNoCampaign = -1;
  static constexpr const char* kNewCampaignFile = "campaign.cpg";
  static constexpr const char* kDefaultName = "default";

  // `userDataFolder`: the per-user data folder (profiles in its "profiles" folder);
  // `startFolder`: the folder the client started in, where campaign files and their levels
  // are found.
  explicit ProfileManager(const std::string& userDataFolder, std::string startFolder = ".");
  ProfileManager(const ProfileManager&) = delete;
  ProfileManager& operator=(const ProfileManager&) = delete;

  // 1 to 63 bytes; no "/", "\", '"' or control character; not "." or "..".
  static bool IsValidProfileName(std::string_view name);
  // Why a name is refused, as a sentence for the player; empty for a valid name.
  static std::string ProfileNameProblem(std::string_view name);

  const std::string& ProfilesFolder() const { return profilesFolder_; }
  const FileList& Profiles() const { return profiles_; }
  // "<folder>/<name>.<extension>" of profile i; empty outside the list.
  std::string ProfilePath(int32_t i) const { return profiles_.PathOf(i); }

  // The name a typed line gives: without the spaces before and after it.
  static std::string TypedProfileName(std::string_view typed);

  // Writes a new profile file with the default campaign and no progress, and rescans (the
  // selection is kept). An existing profile of that name is selected instead, its progress
  // kept. False for a refused name (nothing made), a failed write or a failed selection.
  // The name is the typed one without its spaces before and after.
  bool CreateProfile(const std::string& typed);
  // False, the selection unchanged, for a file that cannot be read or used; a file gone
  // from the folder since the list was read also leaves the list.
  bool SelectProfile(int32_t i);
  bool SelectProfileByName(std::string_view name);
  // Deletes the profile's file, then its saved games ("<anything>.<name>.sts"), and rescans.
  // A profile named "default" keeps the saves: they are also those of play under no profile.
  // A file that cannot be deleted keeps the saves too: false, and LastError says why.
  bool DeleteProfile(int32_t i);
  // How many saved games Delete would take with profile i.
  size_t SavedGameCount(int32_t i) const { return SaveFilesOf(i).size(); }
  // The current campaign level was won: the next level becomes current (-1 after the
  // last); a level count not reached before, the last level's included, raises the progress
  // and rewrites the profile file whole. Nothing for a campaign or level outside the tables.
  // True when the level won was its campaign's last: the campaign is won.
  bool SaveCampaignProgress();
  // Why the last SaveCampaignProgress could not keep the win in the profile's file, as a
  // sentence for the victory screen; empty when it was kept or nothing was to be kept.
  const std::string& ProgressError() const { return progressError_; }
  // The selected profile's name, "default" when none is selected.
  std::string SelectedName() const;
  // Rescans the folder; nothing is selected afterwards.
  void RescanProfiles();
  // Rescans the folder for profiles made or removed outside this client (another client,
  // a file copied in) since the last scan. The selected profile stays selected; when its
  // file has gone, nothing is selected and its campaign is dropped, as after a delete.
  void Rescan();

  int32_t SelectedIndex() const { return selected_; }
  bool HasCampaign() const { return campaignLoaded_; }
  const CampaignData& Campaign() const { return campaign_; }
  CampaignData& Campaign() { return campaign_; }
  // The selected profile's campaign file name as stored (empty without a selection).
  const std::string& CampaignFileName() const { return campaignFileName_; }
  uint16_t Progress(size_t c) const { return c < progress_.size() ? progress_[c] : 0; }

  int16_t CurrentCampaign() const { return currentCampaign_; }
  int16_t CurrentLevel() const { return currentLevel_; }
  void SetCurrent(int16_t campaign, int16_t level) {
    currentCampaign_ = campaign;
    currentLevel_ = level;
  }
  void ClearCurrent() { SetCurrent(kNoCampaign, kNoCampaign); }
  // The file of campaign c's level l, relative to the start folder as the engine is given
  // it ("<start folder>/<file>"); none outside the loaded campaign's tables.
  std::optional<std::string> LevelPath(int32_t c, int32_t l) const;
  std::optional<std::string> CurrentLevelPath() const { return LevelPath(currentCampaign_, currentLevel_); }

  SavedStateList& SavedStates() { return savedStates_; }
  const SavedStateList& SavedStates() const { return savedStates_; }

  // The reason the last profile or campaign file could not be used (for the console).
  const std::string& LastError() const { return lastError_; }
  // Why the selected profile has no campaign to show, as a sentence for the Campaign page;
  // empty while its campaign is loaded or no profile is selected.
  const std::string& CampaignError() const { return campaignError_; }

 private:
  // Frees the campaign data (and its textures) and loads the file the profile names.
  // None for a name that is empty, absolute or has a ".." part.
  std::optional<CampaignData> LoadCampaign(const std::string& name);
  // The file names (in the profiles folder) of profile i's saved games.
  std::vector<std::string> SaveFilesOf(int32_t i) const;
  // Rescans; the profile that was selected stays selected (its index may change).
  void RescanKeepingSelection();
  // Drops the selected profile's campaign data and progress (its profile is gone).
  void ForgetCampaign();

  std::string profilesFolder_;
  std::string startFolder_;
  FileList profiles_;
  int32_t selected_ = -1;
  CampaignData campaign_;
  bool campaignLoaded_ = false;
  std::string campaignFileName_;
  int16_t currentCampaign_ = kNoCampaign;
  std::array<uint16_t, ProfileFile::kRecords> progress_{};
  int16_t currentLevel_ = kNoCampaign;
  SavedStateList savedStates_;
  std::string lastError_;
  std::string campaignError_;
  std::string progressError_;
};

// The interface actions: select the profile chosen in the list, or create and select one
// with the typed name. `selected` goes to setting 157, `shownName` is the selected profile's
// name the window shows.
struct ProfileActionResult {
  bool selected = false;
  std::string shownName;
};
ProfileActionResult SelectProfileFromList(ProfileManager& profiles, int32_t chosen);
ProfileActionResult CreateProfileFromInput(ProfileManager& profiles, const std::string& typed);
