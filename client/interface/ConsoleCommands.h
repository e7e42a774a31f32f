// The console's line interpreter: a typed line is chat (to the game's players or the lobby)
// or, after "/", one of twelve commands; rows 7-11 only for the host of a lobby. Also the
// typing rules of the input line and the two Enter reactions (148 console, 150 community
// chat). Every answer goes to the console output, cut at 511 characters.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class InterfaceRoot;

namespace Console {

inline constexpr size_t kInputCapacity = 512;
inline constexpr size_t kMaxText = 511;
inline constexpr int kCommandCount = 12;
inline constexpr int kLastOpenRow = 6;
inline constexpr int kLastHostRow = 11;
inline constexpr int kAmbiguous = -1;
inline constexpr int kNoCommand = -2;
inline constexpr int kAllAllies = -2;
inline constexpr int kNoPlayer = -1;
// What a chat line typed in a game whose engine link is lost says: no engine passes it on.
inline constexpr char kNoEngineChatText[] = "No link to the game's engine: nobody hears this line.";

struct Command {
  const char* name;
  const char* help;
};
const Command& CommandRow(int row);

// The zero byte, space, line feed, carriage return and tab.
bool IsBlank(char c);

// The row among 0..lastRow whose name begins with `word`; kNoCommand when none (or lastRow
// negative), kAmbiguous when several.
int FindCommand(std::string_view word, int lastRow);

// A player named in `text`: "/a" all allies (kAllAllies), "/n" player n - 1 when that player
// has a name, else the name the text begins with the longest; kNoPlayer when none. `rest`
// takes what follows the player.
int ParsePlayer(const InterfaceRoot& root, std::string_view text, std::string_view& rest);

// Adds a typed character to the line (Tab ignored; CR and LF only while setting 147 is
// true; a character after a final line feed replaces it; at most 510 characters).
void TypeCharacter(InterfaceRoot& root, std::string& line, uint8_t character);

// Runs one line: chat or a command.
void ExecuteLine(InterfaceRoot& root, std::string_view line);

// Reaction 148: the input line loses its trailing CRs and LFs, gets one LF and runs; a line
// of blanks does nothing. The line is emptied either way.
void SubmitConsoleLine(InterfaceRoot& root);
// Reaction 150: the input line (without CR and LF) goes to the community chat's channel and
// "> line" to the chat output. The line is emptied.
void SubmitCommunityChatLine(InterfaceRoot& root);

// Appends a text, cut at 511 characters (keeping its final line feed), to the console output.
void Print(const InterfaceRoot& root, std::string_view text, uint8_t tag = 255);

}  // namespace Console
