/*
 * Reads the engine's command line as one text: the first quoted part is the scenario path, then an
 * optional " S" seed and " R" restart marker, then up to five decimals (player mask, engine port,
 * client port, campaign index, level index) read only while text remains, then an optional quoted
 * profile name. Missing quotes set an exit outcome and stop parsing.
 */
#include "host/EngineCommandLine.h"

#include "config/Configuration.h"

namespace {

// A decimal number as strtol reads it; `pos` moves past it only when it had digits.
int32_t ReadDecimal(const std::string& text, size_t& pos) {
  size_t consumed = 0;
  int32_t value = config_numbers::ParseInt(std::string_view(text).substr(pos), consumed);
  pos += consumed;
  return value;
}

bool AtEnd(const std::string& text, size_t pos) { return pos >= text.size(); }

}  // namespace

EngineCommandLine EngineCommandLine::Parse(const std::string& text) {
  EngineCommandLine line;
  size_t open = text.find('"');
  if (open == std::string::npos) {
    line.outcome = Outcome::ExitNoQuote;
    return line;
  }
  size_t close = text.find('"', open + 1);
  if (close == std::string::npos) {
    line.outcome = Outcome::ExitUnclosedPath;
    return line;
  }
  line.scenarioPath = text.substr(open + 1, close - open - 1);
  size_t pos = close + 1;

  // Each marker must follow the closing quote or seed directly with one blank: joined arguments
  // `"a.scn" S5 R` give seed 5 and restart.
  if (text.compare(pos, 2, " S") == 0) {
    pos += 2;
    line.seed = static_cast<int32_t>(ReadDecimal(text, pos));
  }
  if (text.compare(pos, 2, " R") == 0) {
    line.restart = true;
    pos += 2;
  }

  // Elements 4 to 8, each only while the text goes on.
  if (!AtEnd(text, pos)) line.playerMask = static_cast<uint16_t>(ReadDecimal(text, pos));
  if (!AtEnd(text, pos)) line.enginePort = static_cast<uint16_t>(ReadDecimal(text, pos));
  if (!AtEnd(text, pos)) line.clientPort = static_cast<uint16_t>(ReadDecimal(text, pos));
  if (!AtEnd(text, pos)) {
    line.campaignIndex = static_cast<int32_t>(ReadDecimal(text, pos));
    if (!AtEnd(text, pos)) line.levelIndex = static_cast<int32_t>(ReadDecimal(text, pos));
  }

  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Blanks skipped first; without both quotes the profile name stays unset.
  if (pos < text.size() && text[pos] == '"') {
    size_t end = text.find('"', pos + 1);
    if (end != std::string::npos) line.profileName = text.substr(pos + 1, end - pos - 1);
  }
  return line;
}

std::string EngineCommandLine::Join(int argc, const char* const* argv) {
  std::string text;
  // Starts at 1 so the program's own name is left out.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

EngineCommandLine EngineCommandLine::FromArguments(int argc, const char* const* argv) {
  return Parse(Join(argc, argv));
}
