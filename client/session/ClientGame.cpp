// Opening a game's file with the engine's readers, and the game clock.
#include "session/ClientGame.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "host/FileText.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "host/SavedStateFile.h"
#include "host/ScenarioEntryFile.h"
#include "session/StatusText.h"
#include "sys/Clock.h"
#include "sys/FatalError.h"
#include "sys/Files.h"
#include "sys/Text1252.h"
#include "writers/TscWriter.h"

void ShowScenarioError(const std::string& text) { sys::Fatal("Error Loading Scenario", text, 1); }

namespace {

// The fixed first line, then the file and why it was refused, so the player knows which
// file to look at.
std::string Explained(const char* text, const std::string& path, const std::string& reason) {
  return std::string(text) + "\n" + filetext::WithPath(path, reason);
}

// Reads the whole file; on failure `reason` says why (the system's text for the error).
bool ReadOrExplain(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  errno = 0;
  if (sys::ReadWholeFile(path, bytes)) return true;
  reason = errno != 0 ? std::strerror(errno) : "cannot be read";
  return false;
}

// Whether `bytes` begin with a file magic (its four letters and the zero byte after them).
bool HasMagic(std::span<const uint8_t> bytes, const char (&magic)[5]) {
  return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

// Whether the file at `path` begins with a file magic; false when it cannot be read.
bool FileHasMagic(const std::string& path, const char (&magic)[5]) {
  std::array<uint8_t, sizeof magic> head{};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  return in.gcount() == static_cast<std::streamsize>(head.size()) && HasMagic(head, magic);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A word cut to 37 bytes and "..." when over 40.
std::string CutWord(std::string word) { return Shortened(std::move(word), 40, 37); }

ClientGame::WorldLoader& TheWorldLoader() {
  static ClientGame::WorldLoader loader;
  return loader;
}

}  // namespace

std::string ShownFileName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // By its letters: a name written in UTF-8 is cut between letters, not inside one.
  return CutWord(sys::WithoutControlBytes(sys::TextFromFileName(path)));
}

std::string OneLineReason(std::string_view reason) {
  const std::string text = sys::WithoutControlBytes(reason);
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    // A path goes by its last part ("/home/x/levels/demo.cmap:" as "demo.cmap:").
    const size_t slash = word.find_last_of('/', word.size() > 1 ? word.size() - 2 : 0);
    if (word.size() > 1 && slash != std::string::npos) word.erase(0, slash + 1);
    out += CutWord(std::move(word));
    if (end < text.size()) out += ' ';
    start = end + 1;
  }
  return out;
}

void ClientGame::SetWorldLoader(WorldLoader loader) { TheWorldLoader() = std::move(loader); }

// The first file of the index that cannot be read, or whose check values (sum, length)
// differ from the file's own: its path, and why (a file gone is named as gone, not as
// changed). Empty when all match. Slots without a name are not checked.
struct UnusableFile {
  std::string path;
  std::string reason;
};
static UnusableFile FirstUnusableFile(const GameFilesDescription& files, const std::string& folder,
                                      const char* differs) {
  for (const GameFilesDescription::Entry& entry : files.entries) {
    if (entry.name.empty()) continue;
    const std::string resolved = filetext::Resolve(folder, entry.name);
    const content::FileCheckValues check = content::ComputeFileCheckValues(resolved);
    if (check.sum == entry.check[0] && check.length == entry.check[1]) continue;
    errno = 0;
    if (std::ifstream probe(resolved, std::ios::binary); !probe)
      return {resolved, errno != 0 ? std::strerror(errno) : "cannot be read"};
    return {resolved, differs};
  }
  return {};
}

std::unique_ptr<ClientGame> ClientGame::Open(const std::string& path, bool campaign, bool network, std::string& error,
                                             bool editor) {
  std::unique_ptr<ClientGame> game(new ClientGame());
  game->campaign_ = campaign;
  game->network_ = network;
  game->now_ = sys::MonotonicMs;
  std::string scenarioPath = path;
  std::string reason;
  std::vector<uint8_t> bytes;
  bool read = ReadOrExplain(path, bytes, reason);
  // A file's kind follows its magic: a replay names the scenario it was played on. A file
  // named ".rrp" that is no readable replay reports the replay's error.
  const bool replayMagic = read && HasMagic(bytes, kReplayMagic);
  if (replayMagic || (path.size() >= 5 && EndsWith(path, ".rrp"))) {
    ReplayFile replay;
    if (!read || !ReadReplay(bytes, replay, reason)) {
      error = Explained("Error loading replay file (.rrp)", path, reason);
      return nullptr;
    }
    // A level edited since the game was recorded would show the recorded orders on another
    // board: the replay is refused and says so.
    if (const std::string changed = LevelChangedSince(path, replay.header.scenarioPath); !changed.empty()) {
      error = Explained("Error loading replay file (.rrp)", path, changed);
      return nullptr;
    }
    game->replay_ = true;
    scenarioPath = replay.header.scenarioPath;
    read = ReadOrExplain(scenarioPath, bytes, reason);
  }
  const bool savedState = read && HasMagic(bytes, kSavedStateMagic);
  if (read) {
    if (savedState)
      read = ReadSavedStateHead(bytes, scenarioPath, game->files_, game->savedCampaign_, game->savedLevel_, reason);
    else
      read = ReadScenarioEntryFile(bytes, scenarioPath, game->files_, reason);
    // A damaged saved game is not said to be a damaged scenario entry file.
    if (!read && !savedState && EndsWith(scenarioPath, ".sts"))
      reason = "not a saved game (it does not begin with \"CSTS\")";
  }
  if (!read) {
    error = Explained("Error loading scenario file (.tsc or .sts)", scenarioPath, reason);
    return nullptr;
  }
  std::string folder = std::filesystem::path(scenarioPath).parent_path().string();
  if (savedState) folder = SavedStateFileFolder(game->files_);
  if (folder.empty()) folder = ".";
  game->folder_ = folder;
  if (!editor) {
    // A saved game's level edited since (saved over in the level editor, say) would go on
    // on another board; the reason says which of the two was changed after the other.
    const UnusableFile unusable =
        FirstUnusableFile(game->files_, folder,
                          savedState ? "has changed since the game was saved"
                                     : "differs from the file the scenario was made with");
    if (!unusable.path.empty()) {
      error = Explained("Error loading scenario file (.tsc or .sts)", unusable.path, unusable.reason);
      return nullptr;
    }
  }
  game->path_ = scenarioPath;
  if (const WorldLoader& loader = TheWorldLoader(); loader && !loader(*game, error)) return nullptr;
  return game;
}

std::unique_ptr<ClientGame> ClientGame::OpenOrExit(const std::string& path, bool campaign, bool network,
                                                   bool editor) {
  std::string error;
  std::unique_ptr<ClientGame> game = Open(path, campaign, network, error, editor);
  if (!game) ShowScenarioError(error);
  return game;
}

std::string ClientGame::SavedStateRefusal(const std::string& path, uint16_t playerMask) {
  std::string statePath = path;
  if (FileHasMagic(path, kReplayMagic)) {
    ReplayFile replay;
    std::string ignored;
    if (!LoadReplay(path, replay, ignored)) return {};
    statePath = replay.header.scenarioPath;
  }
  if (!FileHasMagic(statePath, kSavedStateMagic)) return {};
  const std::string name = ShownFileName(statePath);
  const auto refused = [&name](const std::string& reason) {
    return "The saved game " + name + " cannot be loaded: " + OneLineReason(reason);
  };
  SavedStateSource source(statePath);
  GameFilesDescription files;
  std::string error;
  if (!ReadSavedStateHeadFromFile(source, files, error)) return refused(error);
  LoadOptions options;
  options.playerMask = playerMask;
  options.fileFolder = SavedStateFileFolder(files);
  LoadResult loaded = LoadGame(files, options);
  if (!loaded.Loaded()) return {};
  SavedGameState state;
  if (!ReadSavedStateFile(source, loaded.game->extraUpdaterCount, *loaded.game->world, state, error))
    return refused(error);
  return {};
}

bool ClientGame::AdoptSavedCampaignLevel(const std::vector<size_t>& levelCounts) {
  // A replay only shows a game that was played: its level's end is no win of the watcher's.
  if (campaign_ || replay_ || savedCampaign_ == 0xFFFF || savedLevel_ == 0xFFFF) return false;
  if (savedCampaign_ >= levelCounts.size() || savedLevel_ >= levelCounts[savedCampaign_]) return false;
  campaign_ = true;
  return true;
}

std::unique_ptr<ClientGame> ClientGame::CreateEmptyLevel() {
  std::unique_ptr<ClientGame> game(new ClientGame());
  game->emptyLevel_ = true;
  game->now_ = sys::MonotonicMs;
  return game;
}

std::unique_ptr<ClientGame> ClientGame::CreateNewLevel(GameFilesDescription files) {
  std::unique_ptr<ClientGame> game = CreateEmptyLevel();
  game->files_ = std::move(files);
  game->folder_ = ".";
  return game;
}

double ClientGame::GetClockTime(uint32_t nowMs) const {
  const uint32_t now = paused ? frozenMs : nowMs;
  const uint32_t elapsed = now - clockStartMs - bankedElapsedMs;
  // 64 bits: a 32-bit product wraps after about 30 hours of play.
  const int64_t product = static_cast<int64_t>(elapsed) * multiplier;
  const float halfScale = static_cast<float>(scale * 0.5);
  return bankedGameTime + static_cast<double>(product) * halfScale * rate / 1000.0;
}

void ClientGame::SetClockRate(float newRate, uint32_t nowMs) {
  if (!std::isfinite(newRate)) return;
  bankedGameTime = GetClockTime(nowMs);
  bankedElapsedMs = (paused ? frozenMs : nowMs) - clockStartMs;
  rate = newRate;
}

void ClientGame::SetClockScale(double newScale, uint32_t nowMs) {
  if (!std::isfinite(newScale)) return;
  bankedGameTime = GetClockTime(nowMs);
  bankedElapsedMs = (paused ? frozenMs : nowMs) - clockStartMs;
  scale = newScale;
}

void ClientGame::StartClocks(bool editor) {
  const uint32_t now = Now();
  clockStartMs = now;
  frozenMs = now;
  frameClock = GetClockTime(now);
  if (editor) paused = false;
}

void ClientGame::SetPaused(bool pause, uint32_t nowMs) {
  if (pause == paused) return;
  if (pause) {
    frozenMs = nowMs;
  } else {
    clockStartMs += nowMs - frozenMs;  // the paused time does not count
  }
  paused = pause;
}
