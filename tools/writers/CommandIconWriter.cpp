/*
 * Turns a source of skin-style picture statements into icon file pairs. DrawCommandIcons compiles
 * the source with the skin compiler and pairs each compiled texture, by position, with the name
 * from its texture line. It strips each blob's format byte to get the encoded colour and alpha
 * files. WriteCommandIcons then saves each pair into a folder under the icon's name.
 */
#include "writers/CommandIconWriter.h"

#include <sstream>

#include "writers/SkinCompiler.h"
#include "writers/WriterFiles.h"

namespace content {

namespace {

// A stored picture blob is a format byte and the encoded file.
std::vector<uint8_t> FileOf(const std::vector<uint8_t>& blob) {
  // A blob of one byte or less has no encoded file and gives an empty result, which
  // DrawCommandIcons rejects as a missing picture.
  return blob.size() > 1 ? std::vector<uint8_t>(blob.begin() + 1, blob.end()) : std::vector<uint8_t>{};
}

}  // namespace

bool DrawCommandIcons(std::string_view source, const std::string& sourceName, std::vector<CommandIcon>& icons,
                      std::string& error) {
  SkinFile skin;
  SkinDiagnostics diagnostics;
  if (!CompileSkinSource(source, sourceName, SkinCompileOptions{}, skin, diagnostics)) {
    error = diagnostics.errors.empty() ? sourceName + ": cannot compile" : diagnostics.errors.front();
    return false;
  }
  // The names, in the order of the "texture" statements.
  std::vector<std::string> names;
  std::istringstream lines{std::string(source)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string keyword, name;
    // A line counts only when its first word is exactly texture; the second word becomes the name.
    if (words >> keyword >> name && keyword == "texture") names.push_back(name);
  }
  // Names and textures are paired by index, so the counts must agree; two texture statements on
  // one line yield one name for two textures and are refused.
  if (names.size() != skin.textures.size()) {
    error = sourceName + ": every icon is one \"texture\" statement on its own line";
    return false;
  }
  icons.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    CommandIcon icon{names[i], FileOf(skin.textures[i].colour), FileOf(skin.textures[i].alpha)};
    if (icon.colourPng.empty() || icon.alphaPng.empty()) {
      error = sourceName + ": icon " + names[i] + " has no picture";
      return false;
    }
    icons.push_back(std::move(icon));
  }
  return true;
}

bool WriteCommandIcons(std::string_view source, const std::string& sourceName, const std::string& folder,
                       std::string& error) {
  std::vector<CommandIcon> icons;
  if (!DrawCommandIcons(source, sourceName, icons, error)) return false;
  for (const CommandIcon& icon : icons) {
    // Each icon yields two files, the colour under -rgb.png and the alpha under -a.png; the first
    // failed save stops the loop.
    for (const auto& [suffix, bytes] : {std::pair{"-rgb.png", &icon.colourPng}, std::pair{"-a.png", &icon.alphaPng}}) {
      const std::string path = folder + "/" + icon.name + suffix;
      if (!SaveBytes(path, *bytes)) {
        error = "cannot write " + path;
        return false;
      }
    }
  }
  return true;
}

}  // namespace content
