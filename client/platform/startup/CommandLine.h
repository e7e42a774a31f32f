// The client's command line: an optional game file, then the local player number.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ClientCommandLine {
  std::optional<std::string> file;  // the scenario, saved state or replay to open
  int32_t localPlayer = 0;
  bool editor = false;  // -1: the file opens in the level editor as player 0
  std::optional<std::string> error;  // the text under "Error" when the line is refused
};

// argv[1] is the file (one pair of surrounding double quotes dropped; empty means none);
// argv[2] the number, read as strtol in base 10 reads it (no digits give 0). Numbers outside
// -1..14 are refused with "Invalid player number".
ClientCommandLine ParseClientCommandLine(const std::vector<std::string>& args);
