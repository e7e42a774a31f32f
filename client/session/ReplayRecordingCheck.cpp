#include "session/ReplayRecordingCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "config/Configuration.h"
#include "sys/Text1252.h"

namespace {

constexpr char kNotRecorded[] = "This game is not recorded as a replay: ";

// What the engine reads for the key, without adding it to the file as a full read would.
bool RecordingAsked(const std::string& dataFolder) {
  Configuration stored;
  stored.Load(dataFolder + "/configuration.ini");
  const std::optional<std::string> value = stored.Find("LogGameReplayData");
  return value && config_numbers::ParseInt(*value) == 1;
}

}  // namespace

std::set<std::string> ReplayRecordingCheck::ReplayFiles(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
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
  // The engine runs as the same user on the same machine: what keeps this program from
  // making a file there kept the engine from it too.
  const std::string shown = sys::TextFromFileName(folder_);  // the folder as the console shows text
  struct stat info {};
  if (stat(folder_.c_str(), &info) != 0) {
    const int error = errno;
    return kNotRecorded + std::string("the folder ") + shown + " cannot be made (" + std::strerror(error) + ").";
  }
  if (!S_ISDIR(info.st_mode)) return kNotRecorded + shown + " is not a folder.";
  if (access(folder_.c_str(), W_OK) != 0) {
    const int error = errno;
    return kNotRecorded + std::string("the folder ") + shown + " cannot be written to (" + std::strerror(error) + ").";
  }
  return kNotRecorded + std::string("its engine made no replay file in ") + shown +
         " (its error output says why).";
}
