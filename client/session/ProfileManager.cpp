// Profiles: profile files, selection with its campaign, progress, deletion, and the
// interface actions on them.
//
// Index: profile file bytes; names and paths; ProfileManager; interface actions.
#include "session/ProfileManager.h"

#include <unistd.h>

#include <cerrno>

#include <array>
#include <filesystem>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "platform/PlatformFiles.h"
#include "session/StatusText.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

// --- profile file bytes

bool ReadProfileFile(std::span<const uint8_t> bytes, ProfileFile& out, std::string& error) {
  ByteReader in(bytes);
  ProfileFile profile;
  profile.campaignFile = in.Text8();
  if (in.Failed()) {
    error = "the profile file ends before its campaign file name";
    return false;
  }
  // Records the file lacks stay 0.
  for (ProfileProgress& record : profile.progress) {
    if (!in.Has(ProfileFile::kRecordBytes)) break;
    record.levels = in.U16();
    record.firstCheck = in.U32();
    record.secondCheck = in.U32();
  }
  out = std::move(profile);
  return true;
}

std::vector<uint8_t> EncodeProfileFile(const ProfileFile& profile) {
  ByteWriter out;
  out.Text8(profile.campaignFile);
  for (const ProfileProgress& record : profile.progress) out.U16(record.levels).U32(record.firstCheck).U32(record.secondCheck);
  if (!out.Ok()) return {};
  return out.Take();
}

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return sys::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A campaign file name a profile may name: relative, without a ".." part.
bool UsableCampaignName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  const std::filesystem::path path(name);
  if (path.is_absolute() || name.front() == '/' || name.front() == '\\') return false;
  for (const auto& part : path)
    if (part == "..") return false;
  // Backslashes count as separators too: no ".." between them either.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// --- ProfileManager

ProfileManager::ProfileManager(const std::string& userDataFolder, std::string startFolder)
    : profilesFolder_(userDataFolder + "/profiles"), startFolder_(std::move(startFolder)) {
  RescanProfiles();
}

bool ProfileManager::IsValidProfileName(std::string_view name) { return ProfileNameProblem(name).empty(); }

std::string ProfileManager::ProfileNameProblem(std::string_view name) {
  if (name.empty()) return "Type a name for the profile first.";
  if (name.size() > 63)
    return "A profile name has at most 63 characters; this one has " + std::to_string(name.size()) + ".";
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" cannot name a profile.";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "A profile name cannot hold control characters.";
    if (c == '/' || c == '\\' || c == '"') return std::string("A profile name cannot hold the character ") + c + ".";
  }
  return {};
}

void ProfileManager::RescanProfiles() {
  static const std::array<std::string, 1> kExtension = {"plr"};
  profiles_.Scan(profilesFolder_, kExtension, true);
  selected_ = -1;
  savedStates_.Refresh(profilesFolder_, kDefaultName);
}

std::string ProfileManager::TypedProfileName(std::string_view typed) {
  const size_t first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(typed.substr(first, typed.find_last_not_of(' ') - first + 1));
}

bool ProfileManager::CreateProfile(const std::string& typed) {
  // Spaces typed before or after a name are no part of it: "ann " is ann, not a second
  // profile that looks like ann without her progress.
  const std::string name = TypedProfileName(typed);
  if (!IsValidProfileName(name)) {
    lastError_ = ProfileNameProblem(name);
    return false;
  }
  // An existing profile keeps its progress: it is selected. One made since the last scan
  // is found by a new scan, under the file name this build writes or the Windows-1252 one
  // of earlier builds.
  const std::string path = profilesFolder_ + "/" + sys::FileNameFromText(name + ".plr");
  if (profiles_.Find(name) < 0 && (sys::FileExists(path) || sys::FileExists(profilesFolder_ + "/" + name + ".plr")))
    RescanKeepingSelection();
  if (profiles_.Find(name) >= 0) return SelectProfileByName(name);
  sys::MakeDirectories(profilesFolder_);
  if (!WriteBytes(path, EncodeProfileFile(ProfileFile{}))) {
    lastError_ = "The profile could not be written to " + sys::TextFromFileName(path) + ".";
    return false;
  }
  RescanKeepingSelection();
  return true;
}

void ProfileManager::RescanKeepingSelection() {
  if (!profiles_.Has(selected_)) {
    RescanProfiles();
    return;
  }
  // The selected profile is found again by its file: two names the game cannot show (two
  // Cyrillic ones of one length) read alike ("???"), and the progress held for one must not
  // be written into the other's file.
  const FileListEntry previous = profiles_.Entries()[static_cast<size_t>(selected_)];
  RescanProfiles();
  for (size_t i = 0; i < profiles_.Count(); ++i)
    if (profiles_.Entries()[i].FileName() == previous.FileName()) selected_ = static_cast<int32_t>(i);
  if (selected_ >= 0) savedStates_.Refresh(profilesFolder_, previous.name);
}

std::optional<CampaignData> ProfileManager::LoadCampaign(const std::string& name) {
  FreeCampaignTextures(campaign_);
  if (!UsableCampaignName(name)) {
    lastError_ = "the campaign file name \"" + name + "\" is not inside the game's folder";
    return std::nullopt;
  }
  CampaignData data;
  std::string error;
  if (!LoadCampaignFile(startFolder_ + "/" + name, data, error)) {
    lastError_ = error;
    return std::nullopt;
  }
  return data;
}

bool ProfileManager::SelectProfile(int32_t i) {
  const std::string path = profiles_.PathOf(i);
  std::vector<uint8_t> bytes;
  ProfileFile profile;
  std::string error;
  // A profile that cannot be used is named as the list shows it (a long name cut), not by
  // its file's path: the page gives the reason one line beside the typing line.
  const auto unusable = [&](const std::string& why) {
    const std::string& name = profiles_.Entries()[static_cast<size_t>(i)].name;
    return "The profile " + Shortened(name, 24, 21) + " cannot be used: " + why + ".";
  };
  if (path.empty() || !sys::ReadWholeFile(path, bytes)) {
    lastError_ = path.empty() ? "no such profile" : unusable("its file cannot be read");
    // A file gone since the list was read leaves the list, and says so in the player's words.
    if (!path.empty() && !sys::FileExists(path)) {
      lastError_ = "The profile " + profiles_.Entries()[static_cast<size_t>(i)].name + " is no longer in " +
                   sys::TextFromFileName(profilesFolder_) + ".";
      RescanKeepingSelection();
    }
    return false;
  }
  if (!ReadProfileFile(bytes, profile, error)) {
    lastError_ = unusable(error);
    return false;
  }
  // From here the selection changes.
  std::optional<CampaignData> campaign = LoadCampaign(profile.campaignFile);
  campaignLoaded_ = campaign.has_value();
  campaign_ = campaign ? std::move(*campaign) : CampaignData{};
  campaignFileName_ = profile.campaignFile;
  campaignError_.clear();
  if (!campaignLoaded_)
    campaignError_ = "The campaign of " + profiles_.Entries()[static_cast<size_t>(i)].name + " cannot be shown: " +
                     lastError_ + ".";
  ClearCurrent();
  progress_.fill(0);
  if (campaignLoaded_) {
    for (size_t c = 0; c < progress_.size() && c < campaign_.campaigns.size(); ++c) {
      const ProfileProgress& record = profile.progress[c];
      const std::vector<CampaignLevel>& levels = campaign_.campaigns[c].levels;
      if (record.levels == 0 || record.levels > levels.size()) continue;
      const CampaignLevel& last = levels[record.levels - 1u];
      // A record whose check values are not the campaign's shows the campaign as not started.
      if (record.firstCheck == last.firstCheck && record.secondCheck == last.secondCheck) progress_[c] = record.levels;
    }
  }
  selected_ = i;
  savedStates_.Refresh(profilesFolder_, profiles_.Entries()[static_cast<size_t>(i)].name);
  return true;
}

bool ProfileManager::SelectProfileByName(std::string_view name) {
  const int32_t i = profiles_.Find(name);
  return i >= 0 && SelectProfile(i);
}

std::vector<std::string> ProfileManager::SaveFilesOf(int32_t i) const {
  std::vector<std::string> files;
  if (!profiles_.Has(i)) return files;
  const std::string& name = profiles_.Entries()[static_cast<size_t>(i)].name;
  // Play under no profile saves as "<something>.default.sts" too: a profile named "default"
  // cannot tell its saves from those, so it takes none of them with it; they stay listed
  // for play without a profile.
  if (name == kDefaultName) return files;
  // Two profiles whose names the game reads alike (two Cyrillic names of one length, both
  // "???") save under the same file names: a save of that name may be the other's, and it
  // stays with the profile that remains.
  for (size_t other = 0; other < profiles_.Count(); ++other)
    if (static_cast<int32_t>(other) != i && profiles_.Entries()[other].name == name) return files;
  // Only this profile's saves: "<something>.<name>.sts", never "x.b<name>.sts", nor the saves
  // of a profile whose name ends in ".<name>".
  std::vector<std::string> names;
  for (const FileListEntry& other : profiles_.Entries()) names.push_back(other.name);
  for (std::string& file : platform::ListDirectory("sts", profilesFolder_, false))
    if (IsSaveOfProfile(sys::TextFromFileName(file), name, names)) files.push_back(std::move(file));
  return files;
}

bool ProfileManager::DeleteProfile(int32_t i) {
  if (!profiles_.Has(i)) return false;
  // The profile's file goes first: one that cannot go keeps its saved games with it.
  if (::unlink(profiles_.PathOf(i).c_str()) != 0 && errno != ENOENT) {
    lastError_ = "The profile " + profiles_.Entries()[static_cast<size_t>(i)].name +
                 " could not be deleted: " + FileRemovalProblem(errno) + ".";
    return false;
  }
  for (const std::string& file : SaveFilesOf(i)) ::unlink((profilesFolder_ + "/" + file).c_str());
  const bool wasSelected = selected_ == i;
  if (wasSelected) selected_ = -1;
  RescanKeepingSelection();
  if (wasSelected) ForgetCampaign();
  return true;
}

void ProfileManager::Rescan() {
  const bool hadSelection = profiles_.Has(selected_);
  RescanKeepingSelection();
  // The selected profile's file went while the client ran: as if it had been deleted here.
  if (hadSelection && selected_ < 0) ForgetCampaign();
}

void ProfileManager::ForgetCampaign() {
  FreeCampaignTextures(campaign_);
  campaign_ = CampaignData{};
  campaignLoaded_ = false;
  campaignFileName_.clear();
  campaignError_.clear();
  progress_.fill(0);
  ClearCurrent();
}

// A campaign level was won (the engine's level-end signal with the local player neither
// defeated nor victorious). The next level becomes current (none after the last, which
// leaves the campaign's levels); reaching a level count not reached before rises the
// progress and rewrites the profile file whole (temporary file renamed over it) with that
// campaign's record patched: u16 levels, then the check values of the level just won.
// Winning the last level is recorded too: a record of the full level count is what a
// finished campaign reads back as.
bool ProfileManager::SaveCampaignProgress() {
  if (!campaignLoaded_ || currentCampaign_ < 0 || static_cast<size_t>(currentCampaign_) >= campaign_.campaigns.size())
    return false;
  const size_t c = static_cast<size_t>(currentCampaign_);
  const std::vector<CampaignLevel>& levels = campaign_.campaigns[c].levels;
  if (currentLevel_ < 0 || static_cast<size_t>(currentLevel_) >= levels.size()) return false;
  progressError_.clear();
  const size_t won = static_cast<size_t>(currentLevel_) + 1;
  const bool campaignWon = won >= levels.size();
  currentLevel_ = static_cast<int16_t>(campaignWon ? kNoCampaign : static_cast<int32_t>(won));
  if (c >= progress_.size() || won <= progress_[c] || selected_ < 0) return campaignWon;

  const std::string path = profiles_.PathOf(selected_);
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes) || bytes.empty()) {
    lastError_ = "cannot read " + sys::TextFromFileName(path);
    progressError_ = "This win could not be kept in the profile " + SelectedName() + ": its file cannot be read.";
    return campaignWon;
  }
  const size_t offset = ProfileRecordOffset(bytes[0], c);
  // A file cut short grows to its full length (its missing records read as 0).
  const size_t full = ProfileRecordOffset(bytes[0], ProfileFile::kRecords);
  if (bytes.size() < full) bytes.resize(full, 0);
  const CampaignLevel& last = levels[won - 1];
  ByteWriter patch(bytes.data() + offset, ProfileFile::kRecordBytes);
  patch.U16(static_cast<uint16_t>(won)).U32(last.firstCheck).U32(last.secondCheck);
  if (!WriteBytes(path, bytes)) {
    lastError_ = "cannot write " + sys::TextFromFileName(path);
    progressError_ = "This win could not be kept in the profile " + SelectedName() + ": its file cannot be written.";
    return campaignWon;
  }
  progress_[c] = static_cast<uint16_t>(won);
  return campaignWon;
}

std::string ProfileManager::SelectedName() const {
  if (!profiles_.Has(selected_)) return kDefaultName;
  return profiles_.Entries()[static_cast<size_t>(selected_)].name;
}

std::optional<std::string> ProfileManager::LevelPath(int32_t c, int32_t l) const {
  if (!campaignLoaded_ || c < 0 || static_cast<size_t>(c) >= campaign_.campaigns.size()) return std::nullopt;
  const std::vector<CampaignLevel>& levels = campaign_.campaigns[static_cast<size_t>(c)].levels;
  if (l < 0 || static_cast<size_t>(l) >= levels.size()) return std::nullopt;
  const std::string& file = levels[static_cast<size_t>(l)].file;
  if (!UsableCampaignName(file)) return std::nullopt;
  return startFolder_ + "/" + file;
}

// --- interface actions

ProfileActionResult SelectProfileFromList(ProfileManager& profiles, int32_t chosen) {
  ProfileActionResult result;
  result.selected = profiles.SelectProfile(chosen);
  result.shownName = profiles.SelectedName();
  return result;
}

ProfileActionResult CreateProfileFromInput(ProfileManager& profiles, const std::string& typed) {
  ProfileActionResult result;
  result.selected =
      profiles.CreateProfile(typed) && profiles.SelectProfileByName(ProfileManager::TypedProfileName(typed));
  result.shownName = profiles.SelectedName();
  return result;
}
