/*
 * Compares the replays folder before and after an engine launch. Start reads configuration.ini
 * through a separate Configuration and, when recording is asked, notes the ".rrp" file names
 * present. Finish lists them again and takes any name not seen before as the replay made; with
 * none, it asks FolderCheck for a reason, or else points at the engine's error output. Finish
 * clears checking_, so a second Finish without a new Start returns empty.
 */
#include "session/ReplayRecordingCheck.h"

#include <filesystem>
#include <optional>

#include "config/Configuration.h"
#include "session/FolderCheck.h"
#include "sys/Text1252.h"

namespace {

constexpr char kNotRecorded[] = "This game is not recorded as a replay: ";

// What the engine reads for the key, without adding it to the file as a full read would.
bool RecordingAsked(const std::string& dataFolder) {
  Configuration stored;
  stored.Load(dataFolder + "/configuration.ini");
  const std::optional<std::string> value = stored.Find("LogGameReplayData");
  // Only an integer value of exactly 1 counts; a missing key gives false.
  return value && config_numbers::ParseInt(*value) == 1;
}

}  // namespace

std::set<std::string> ReplayRecordingCheck::ReplayFiles(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  // A missing or unreadable folder sets error and ends the loop, giving an empty set rather than
  // throwing.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".rrp") names.insert(path.filename().string());
  }
  return names;
}

void ReplayRecordingCheck::Start(const std::string& dataFolder) {
  checking_ = !dataFolder.empty() && RecordingAsked(dataFolder);
  folder_ = ReplaysFolder(dataFolder);
  before_.clear();
  if (checking_) before_ = ReplayFiles(folder_);
}

std::string ReplayRecordingCheck::Finish() {
  if (!checking_) return {};
  checking_ = false;
  for (const std::string& name : ReplayFiles(folder_))
    if (!before_.contains(name)) return {};
  const FolderCheck folder = FolderCheck::Of(folder_);
  if (folder.state != FolderCheck::State::Writable) return kNotRecorded + folder.Reason(folder_);
  return kNotRecorded + std::string("its engine made no replay file in ") + sys::TextFromFileName(folder_) +
         " (its error output says why).";
}
