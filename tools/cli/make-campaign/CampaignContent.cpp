// The shipped campaigns from their description: parsing, levels, pictures and the file.
#include "CampaignContent.h"

#include <cctype>

#include "sys/Files.h"
#include "writers/SkinCompiler.h"

namespace campaign_content {
namespace {

// Words of a line; a double-quoted text is one word without its quotes. False for an
// unclosed quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words) {
  // The vector is reused for every line by ParseDescription, so it is emptied first; an unclosed
  // quote returns false with the words found before it still in place.
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '"') {
      // An empty pair of quotes gives an empty word, and a quote in the middle of a bare word
      // stays part of that word.
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      words.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// At most two digits, so std::stoul cannot throw or overflow here; "07" reads as 7, and "100" is
// refused before any conversion.
bool Count(const std::string& word, uint32_t limit, uint32_t& out) {
  if (word.empty() || word.size() > 2) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  out = static_cast<uint32_t>(std::stoul(word));
  return out <= limit;
}

// Only letters, digits, '-' and '_' pass, so the name cannot hold a '/' or '.' when it is joined
// into the level paths in WriteCampaigns.
bool SafeBaseName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

bool ParseDescription(std::string_view text, Description& out, std::string& error) {
  out = Description{};
  size_t lineNumber = 0;
  std::vector<std::string> w;
  // Lines are split on '\n' only; a final newline ends the loop without an extra empty line, and a
  // '\r' before it is dropped by SplitWords as whitespace.
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (!SplitWords(line, w)) return fail("a text without its closing quote");
    // Blank and comment-only lines are skipped but still counted, so error line numbers match the
    // text.
    if (w.empty()) continue;
    if (w[0] == "pictures") {
      if (w.size() != 2) return fail("pictures FILE");
      // A later pictures line replaces an earlier one.
      out.picturesFile = w[1];
    } else if (w[0] == "campaign") {
      if (w.size() != 2) return fail("campaign \"Name\"");
      if (out.campaigns.size() >= 8) return fail("at most eight campaigns");
      out.campaigns.push_back({w[1], {}});
    } else if (w[0] == "level") {
      if (out.campaigns.empty()) return fail("a level before the first campaign");
      LevelDescription level;
      // Exactly nine words, e.g. level hill "The Hill" red 8 2 blue 6 3; the red and blue keywords
      // are matched at fixed positions.
      if (w.size() != 9 || w[3] != "red" || w[6] != "blue") return fail("level FILE \"Name\" red R W blue R W");
      level.file = w[1];
      level.name = w[2];
      if (!SafeBaseName(level.file)) return fail("a level file is 1 to 64 letters, digits, \"-\" or \"_\"");
      if (level.name.size() > 255) return fail("a level name has at most 255 bytes");
      if (!Count(w[4], demo::kMaxRiflemen, level.red.riflemen) || !Count(w[5], demo::kMaxWalkers, level.red.walkers) ||
          !Count(w[7], demo::kMaxRiflemen, level.blue.riflemen) || !Count(w[8], demo::kMaxWalkers, level.blue.walkers))
        return fail("a side has 0 to 8 riflemen and 0 to 3 walkers");
      // Level files must be unique across all campaigns, because every level is written into the
      // same folder.
      for (const CampaignDescription& c : out.campaigns)
        for (const LevelDescription& l : c.levels)
          if (l.file == level.file) return fail("the level file " + level.file + " is used twice");
      out.campaigns.back().levels.push_back(level);
    } else {
      return fail("unknown statement \"" + w[0] + "\"");
    }
  }
  // Checked only after every line, so the pictures statement may come anywhere in the text.
  if (out.picturesFile.empty()) {
    error = "no pictures source named";
    return false;
  }
  return true;
}

bool WriteCampaigns(const std::string& descriptionPath, const std::string& outputFolder, std::string& error) {
  std::string text;
  if (!sys::ReadWholeFile(descriptionPath, text)) {
    error = "cannot read " + descriptionPath;
    return false;
  }
  Description description;
  if (!ParseDescription(text, description, error)) {
    error = descriptionPath + ": " + error;
    return false;
  }
  // The pictures file is relative to the description's folder: "campaigns.txt" gives "./FILE",
  // "data/c.txt" gives "data/FILE".
  const size_t slash = descriptionPath.rfind('/');
  const std::string sourceFolder = slash == std::string::npos ? "." : descriptionPath.substr(0, slash);
  const std::string picturesPath = sourceFolder + "/" + description.picturesFile;
  std::string pictures;
  if (!sys::ReadWholeFile(picturesPath, pictures)) {
    error = "cannot read " + picturesPath;
    return false;
  }
  SkinFile skin;
  content::SkinDiagnostics diagnostics;
  content::SkinCompileOptions options;
  // The pictures source is compiled with file reading refused, so it can pull in no other file.
  options.readFile = [](const std::string&, std::string&) { return false; };
  if (!content::CompileSkinSource(pictures, picturesPath, options, skin, diagnostics)) {
    error = diagnostics.errors.empty() ? picturesPath + ": cannot be compiled" : diagnostics.errors.front();
    return false;
  }
  // Two pictures per campaign in order: with three campaigns there must be exactly six, and
  // campaign c takes pictures 2c and 2c+1.
  if (skin.textures.size() != 2 * description.campaigns.size()) {
    error = picturesPath + ": " + std::to_string(skin.textures.size()) + " pictures for " +
            std::to_string(description.campaigns.size()) + " campaigns (two each)";
    return false;
  }

  const std::string levelFolder = outputFolder + "/" + kLevelFolder;
  std::vector<content::CampaignEntry> campaigns;
  for (size_t c = 0; c < description.campaigns.size(); ++c) {
    content::CampaignEntry entry;
    for (size_t p = 0; p < 2; ++p) {
      entry.pictures[p].colour = skin.textures[2 * c + p].colour;
      entry.pictures[p].mask = skin.textures[2 * c + p].alpha;
    }
    for (const LevelDescription& level : description.campaigns[c].levels) {
      demo::LevelVariant variant;
      variant.name = level.file;
      variant.units = demo::ArmyLayout(level.red, level.blue);
      // The level must be on disk before its check values are read back from the same path below.
      if (!demo::WriteLevelVariant(levelFolder, variant, error)) return false;
      content::CampaignLevelEntry written;
      written.name = level.name;
      // Stored relative to the output folder, the form the campaign file carries.
      written.file = std::string(kLevelFolder) + "/" + level.file + ".tsc";
      if (!content::SetLevelCheckValues(written, outputFolder + "/" + written.file)) {
        error = "cannot read back " + written.file;
        return false;
      }
      entry.levels.push_back(written);
    }
    campaigns.push_back(std::move(entry));
  }
  // Written last; a fault in any level returns before this, leaving already written levels but no
  // campaign file.
  const std::string campaignPath = outputFolder + "/" + kCampaignFile;
  if (!content::WriteCampaignFile(campaignPath, campaigns)) {
    error = "cannot write " + campaignPath;
    return false;
  }
  return true;
}

}  // namespace campaign_content
