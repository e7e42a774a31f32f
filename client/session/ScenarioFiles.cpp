// The level editor's scenario writers over the content writers.
#include "session/ScenarioFiles.h"

#include <filesystem>
#include <system_error>

#include "host/FileText.h"
#include "writers/ScnWriter.h"
#include "writers/TscWriter.h"
#include "writers/WriterFiles.h"

namespace fs = std::filesystem;

namespace {

// An empty path stands for the current folder, and if the absolute path cannot be formed the path
// is used as given. Normalizing removes "." and ".." parts so that lexically_relative compares
// like with like.
fs::path Absolute(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), error);
  return (error ? fs::path(path) : absolute).lexically_normal();
}

// A bare file name gives "." so that resolving against it stays relative to the working folder.
std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

content::ScnPlayer ToWriter(const ScenarioPlayerRecord& r) {
  content::ScnPlayer p;
  p.present = r.present;
  p.playerBytes = r.playerBytes;
  p.label = r.label;
  p.description = r.description;
  p.fileName = r.fileName;
  p.power = r.power;
  p.materials = r.materials;
  p.reserveSoldiers = r.reserveSoldiers;
  p.rareMaterials = r.rareMaterials;
  p.allyMask = r.allyMask;
  p.resourceValueB = r.resourceValueB;
  p.cust1 = r.cust1;
  p.cust2 = r.cust2;
  p.cust3to7 = r.cust3to7;
  p.resourceFlags = r.resourceFlags;
  p.viewValue = r.viewValue;
  p.energyStart = r.energyStart;
  p.energyRate = r.energyRate;
  p.energyMaximum = r.energyMaximum;
  p.playerValues = r.playerValues;
  return p;
}

content::ScnFile ToWriter(const ScenarioSettings& s) {
  content::ScnFile f;
  f.version = ScenarioSettings::kVersion;
  f.headerValue1 = s.headerValue1;
  f.jumpCooldown = s.jumpCooldown;
  f.ticksPerSecond = s.ticksPerSecond;
  f.scriptTableSize1 = s.scriptTableSize1;
  f.scriptTableSize2 = s.scriptTableSize2;
  f.extraUpdaterCount = s.extraUpdaterCount;
  f.updaterFactor = s.updaterFactor;
  f.timelineLength = s.timelineLength;
  f.horizon = s.horizon;
  f.headerValue10 = s.headerValue10;
  f.headerValue11 = s.headerValue11;
  f.newObjectMarkingTime = s.newObjectMarkingTime;
  f.window = s.window;
  f.typeTableValue = s.typeTableValue;
  f.scenarioFileName = s.scenarioFileName;
  f.globalScriptFileName = s.globalScriptFileName;
  f.headerValue12 = s.headerValue12;
  // Each writer slot takes the record of the same index, absent ones included, so slot numbers
  // stay as in the header.
  for (size_t i = 0; i < f.players.size(); ++i) f.players[i] = ToWriter(s.players[i]);
  f.environment = s.environment;
  f.environmentValue = s.environmentValue;
  f.flagBytes = s.flagBytes;
  f.setupBytes = s.setup.e;
  f.setupValues = s.setup.values;
  f.setupSignedBytes = s.setup.s;
  return f;
}

// Strictly less than the width: a text of width bytes or more is refused.
bool FitsField(const std::string& text, size_t width) { return text.size() < width; }

}  // namespace

int CountScenarioPlayers(const ScenarioSettings& header) {
  int count = 0;
  // Any nonzero present value counts, and gaps are counted past: records present in slots 0, 2 and
  // 5 give 3.
  for (const ScenarioPlayerRecord& record : header.players) count += record.present != 0 ? 1 : 0;
  return count;
}

std::string MakeRelativePath(const std::string& name, const std::string& folder) {
  // An empty name stays empty, so an unset file slot is stored as empty rather than as the folder.
  if (name.empty()) return name;
  const fs::path target = Absolute(filetext::Resolve(folder, name));
  const fs::path relative = target.lexically_relative(Absolute(folder));
  // lexically_relative gives an empty path when no relative path leads there (such as across
  // different roots), and the absolute target is then stored instead.
  return relative.empty() ? target.string() : relative.string();
}

std::vector<uint8_t> TscFileBytes(const GameFilesDescription& signature, const std::string& path,
                                  const std::array<const std::vector<uint8_t>*, GameFilesDescription::kSlotCount>& known) {
  const std::string folder = FolderOf(path);
  content::TscEntries entries;
  // Walks the writer's entry array and reads the signature's entry of the same index.
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = signature.entries[i].name;
    content::TscEntry& entry = entries[i];
    entry.name = MakeRelativePath(name, folder);
    // One name that is too long aborts the whole file with empty bytes, which WriteTscFile turns
    // into false before anything is written.
    if (!FitsField(entry.name, GameFilesDescription::kTextWidth)) return {};
    // Bytes given in known take the place of the disk, so files written in the same save are
    // checked as they will be, not as their old copies on disk are.
    const content::FileCheckValues check = known[i] ? content::ComputeFileCheckValues(*known[i])
                                                    : content::ComputeFileCheckValues(filetext::Resolve(folder, name));
    entry.sum = check.sum;
    entry.length = check.length;
    // The third check value is copied unchanged from the signature rather than computed.
    entry.extra = signature.entries[i].check[2];
  }
  return content::EncodeTsc(entries);
}

bool WriteTscFile(const GameFilesDescription& signature, const std::string& path) {
  const std::vector<uint8_t> bytes = TscFileBytes(signature, path, {});
  return !bytes.empty() && content::SaveBytes(path, bytes);
}

std::vector<uint8_t> ScnFileBytes(const ScenarioSettings& header, const std::string& folder, ScenarioSettings& saved) {
  // Works on a copy, so WriteScnFile can leave the caller's header untouched when the encode or
  // the write fails.
  saved = header;
  ++saved.headerValue1;  // the revision
  // Names are made relative before the width test, because the relative form is what gets stored.
  saved.scenarioFileName = MakeRelativePath(saved.scenarioFileName, folder);
  saved.globalScriptFileName = MakeRelativePath(saved.globalScriptFileName, folder);
  if (!FitsField(saved.scenarioFileName, ScenarioSettings::kNameWidth) ||
      !FitsField(saved.globalScriptFileName, ScenarioSettings::kNameWidth))
    return {};
  for (const ScenarioPlayerRecord& record : saved.players) {
    if (!FitsField(record.label, ScenarioSettings::kLabelWidth) ||
        !FitsField(record.fileName, ScenarioSettings::kNameWidth))
      return {};
  }
  return content::EncodeScn(ToWriter(saved));
}

bool WriteScnFile(ScenarioSettings& header, const std::string& folder, const std::string& path) {
  ScenarioSettings saved;
  const std::vector<uint8_t> bytes = ScnFileBytes(header, folder, saved);
  // On a failed encode or write, header keeps its old revision and names.
  if (bytes.empty() || !content::SaveBytes(path, bytes)) return false;
  header = std::move(saved);
  return true;
}
