// The engine's command line: the quoted scenario path, optional seed and restart options,
// player mask, ports, campaign and level indexes and the quoted profile name.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct EngineCommandLine {
  // What parsing decided: go on, or end the process with exit code 0 (no quote at all, or
  // a scenario path without its closing quote).
  enum class Outcome { Run, ExitNoQuote, ExitUnclosedPath };

  Outcome outcome = Outcome::Run;
  std::string scenarioPath;
  int32_t seed = 0;            // 0: keep the configured AIDebugging value
  bool restart = false;
  uint16_t playerMask = 0;     // bit n: player n is human; 0x8000: network game
  uint16_t enginePort = 7614;
  uint16_t clientPort = 0;     // 0: no link back to a client
  int32_t campaignIndex = -1;
  int32_t levelIndex = -1;
  std::optional<std::string> profileName;

  bool IsNetworkGame() const { return (playerMask & 0x8000u) != 0; }

  // Parses the command line as one text (the arguments joined by single blanks).
  static EngineCommandLine Parse(const std::string& text);
  // Joins argv[1..argc-1] with single blanks, then parses.
  static EngineCommandLine FromArguments(int argc, const char* const* argv);
  static std::string Join(int argc, const char* const* argv);
};
