// Command-line parsing of the client.
#include "platform/startup/CommandLine.h"

#include "config/Configuration.h"

ClientCommandLine ParseClientCommandLine(const std::vector<std::string>& args) {
  ClientCommandLine line;
  if (args.size() > 1) {
    std::string file = args[1];
    // Only one surrounding pair is dropped, and a lone quote is kept because it is shorter than
    // two characters; a quoted empty name "" becomes empty and leaves no file.
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    if (!file.empty()) line.file = file;
  }
  // Without a second argument the number is 0, so player 0 plays the file.
  const int32_t number = args.size() > 2 ? config_numbers::ParseInt(args[2]) : 0;
  if (number < -1 || number > 14) {
    line.error = "Invalid player number";
    return line;
  }
  if (number == -1) {
    line.editor = true;
    line.localPlayer = 0;
  } else {
    line.localPlayer = number;
  }
  return line;
}
