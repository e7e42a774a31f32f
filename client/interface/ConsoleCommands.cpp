// The console's line interpreter and its typing rules.
//
// Index: the command table; blanks and lookup; players by name or number; typing;
// ExecuteLine (chat, then each command); the two Enter reactions.
#include "interface/ConsoleCommands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/CommunityChat.h"
#include "session/GameSession.h"

namespace Console {

namespace {

constexpr std::array<Command, kCommandCount> kCommands{{
    {"help", "help <command> : Displays help on <command>."},
    {"pause", "pause : Pauses the game, using a timeout if applicable."},
    {"who", "who : Lists all players and corresponding info."},
    {"everyone", "everyone <text> : Sends <text> to all players."},
    {"allies", "allies <text> : Sends <text> to allies."},
    {"player",
     "player <player> <text> : Sends <text> to the player specified.  <player> may be a player name, player number "
     "following / (e.g. /3 for player 3), or /a to send to all allies."},
    {"unpause",
     "unpause : Unpauses the game (will only work for the player that called the timeout, unless called by a player "
     "with no remaining timeouts)."},
    {"connections", "connections : Prints the IP addresses of each player."},
    {"ban", "ban <address> : Bans the specified IP address from connecting to the server."},
    {"listbanned", "listbanned <address> : Lists the banned IP address."},
    {"kick", "kick <player> <text> : Kicks a player from the pre-game chat, sending the player the specified text."},
    {"unban", "unban <address> : Removes the ban on the IP address."},
}};

constexpr uint8_t kPauseMessage = 38;
constexpr uint8_t kResumeMessage = 37;
constexpr size_t kMaxWord = 63;
constexpr size_t kMaxNumberDigits = 256;
constexpr int kPlayers = 15;
constexpr char kCommandsBeginWithSlash[] = "A command begins with /, as /help.\n";

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The 15 player names the commands know: the game's display names, else the lobby's rows.
std::array<std::string, kPlayers> PlayerNames(const InterfaceRoot& root) {
  std::array<std::string, kPlayers> names{};
  const ReactionLinks& links = root.reactionLinks;
  if (links.game) {
    const LocalPlayerState& players = links.game->LocalPlayer();
    for (int p = 0; p < kPlayers; ++p) names[p] = players.displayNames[p];
  } else if (links.session) {
    for (int p = 0; p < kPlayers; ++p) names[p] = links.session->PlayerNames()[p];
  }
  return names;
}

// How many leading characters of `text` name `name` (see ParsePlayer).
size_t MatchLength(std::string_view text, std::string_view name) {
  const size_t shorter = std::min(text.size(), name.size());
  for (size_t i = 0; i < shorter; ++i) {
    if (text[i] == name[i]) continue;
    const bool textBlankOnly = IsBlank(text[i]) && !IsBlank(name[i]);
    const bool afterBlank = i > 0 && IsBlank(text[i - 1]);
    return textBlankOnly || afterBlank ? i : 0;
  }
  return shorter;
}

class Interpreter {
 public:
  explicit Interpreter(InterfaceRoot& root) : root_(root), links_(root.reactionLinks) {}

  void Run(std::string_view line) {
    const std::string_view start = SkipBlanks(line);
    if (start.empty()) return;  // a line of blanks says nothing
    if (start.front() != '/') {
      Chat(line);
      // Where nobody hears a line, it was likely a command typed as a word ("help"): the
      // player is told how commands are given.
      if (!InGame() && !InLobby()) Say(kCommandsBeginWithSlash);
      return;
    }
    const std::string_view afterSlash = start.substr(1);
    size_t wordEnd = 0;
    while (wordEnd < afterSlash.size() && !IsBlank(afterSlash[wordEnd])) ++wordEnd;
    if (wordEnd == 0) return;
    const std::string word(afterSlash.substr(0, std::min(wordEnd, kMaxWord)));
    const bool lobbyHost = !InGame() && links_.session && links_.session->Hosting();
    lastRow_ = lobbyHost ? kLastHostRow : kLastOpenRow;
    const int row = FindCommand(word, lastRow_);
    const std::string_view argument = SkipBlanks(afterSlash.substr(wordEnd));
    Print(root_, "> " + std::string(afterSlash));
    Act(row, word, argument);
  }

 private:
  bool InGame() const { return links_.game != nullptr; }
  // Hosting a lobby or joined to one.
  bool InLobby() const { return links_.session && (links_.session->Hosting() || links_.session->LobbyClientOpen()); }
  MessageClient* Engine() const {
    MessageClient* engine = links_.game ? links_.game->Engine() : nullptr;
    return engine && engine->IsConnected() ? engine : nullptr;
  }
  void Say(std::string_view text) { Print(root_, text); }
  // A game whose link to its engine is lost passes no chat on: the player is told, rather
  // than seeing the line vanish.
  bool NobodyHears() {
    if (!InGame() || !links_.game->ConnectionLost()) return false;
    Say(std::string(kNoEngineChatText) + "\n");
    return true;
  }

  // Chat to everybody: the game's players, else the lobby; without either nobody would hear
  // it, which the player is told rather than seeing the line vanish.
  void Chat(std::string_view text) {
    if (InGame()) {
      if (!NobodyHears()) links_.game->LocalPlayer().SendInGameChat(text, -1);
    } else if (InLobby()) {
      const std::string name = links_.session->GetPlayerName();
      links_.session->SendChatLine(std::string(text), &name);
    } else {
      Say("No game or lobby to chat in: host or join one on the Online page.\n");
    }
  }

  // A command that needs text or an address and was given none says how it is used, rather
  // than sending an empty line or banning an empty address.
  bool SaidHowToUse(int row, std::string_view argument) {
    if (!TrimTrailingBlanks(argument).empty()) return false;
    Say(std::string(kCommands[static_cast<size_t>(row)].help) + "\n");
    return true;
  }

  void Act(int row, const std::string& word, std::string_view argument) {
    if ((row == 3 || row == 8 || row == 11) && SaidHowToUse(row, argument)) return;
    if ((row == 4 || row == 5) && InGame() && SaidHowToUse(row, argument)) return;
    switch (row) {
      case kAmbiguous: Say("command " + word + " is ambiguous\n"); break;
      case kNoCommand: Say("command " + word + " is invalid\n"); break;
      case 0: Help(argument); break;
      case 1: Pause(); break;
      case 2: Who(); break;
      case 3: Chat(argument); break;
      case 4:
        if (!InGame()) {
          Say("Private communication only available when game in progress.\n");
          break;
        }
        if (!NobodyHears()) ToAllies(argument);
        break;
      case 5: ToPlayer(argument); break;
      case 6: Unpause(); break;
      case 7: Connections(); break;
      case 8: {
        const std::string address(TrimTrailingBlanks(argument));
        links_.session->BanAddress(address);
        // The list holds a bounded number of addresses: a ban that did not take is said.
        if (Tcp().IsBanned(address))
          Say("Banned " + address + "\n");
        else
          Say("Could not ban " + address + ": the list of banned addresses is full.\n");
        break;
      }
      case 9: ListBanned(); break;
      case 10: Kick(argument); break;
      case 11: {
        const std::string address(TrimTrailingBlanks(argument));
        const bool wasBanned = Tcp().IsBanned(address);
        links_.session->UnbanAddress(address);
        Say(wasBanned ? "Unbanned " + address + "\n" : address + " was not banned.\n");
        break;
      }
      default: break;
    }
  }

  void Help(std::string_view argument) {
    const int r = FindCommand(TrimTrailingBlanks(argument), lastRow_);
    if (r >= 0) {
      Say(std::string(kCommands[static_cast<size_t>(r)].help) + "\n");
      return;
    }
    std::string list = "help is available for the following commands:\n";
    for (int i = 0; i <= lastRow_; ++i) list += std::string(kCommands[static_cast<size_t>(i)].name) + "   ";
    Say(list + "\n");
  }

  void Pause() {
    if (!InGame()) {
      Say("Cannot Pause: No game in progress.\n");
    } else if (links_.game->ConnectionLost()) {
      // No engine is left to pause: "Game Paused." would be untrue.
      Say(std::string(InterfaceRoot::kPauseNoEngineLinkText) + "\n");
    } else if (links_.game->paused) {
      Say("Game was already Paused.\n");
    } else {
      if (MessageClient* engine = Engine()) engine->Send(kPauseMessage, {});
      Say("Game Paused.\n");
    }
  }

  void Unpause() {
    if (!InGame()) {
      Say("Cannot Unpause: No game in progress.\n");
    } else if (links_.game->ConnectionLost()) {
      Say(std::string(InterfaceRoot::kResumeNoEngineLinkText) + "\n");
    } else if (!links_.game->paused) {
      Say("Game is not Paused.\n");
    } else if (links_.game->ReplayEnded()) {
      // The engine keeps a finished playback paused for good.
      Say("Cannot Unpause: the replay has ended.\n");
    } else if (links_.game->LocalPlayer().OthersTimeoutRuns()) {
      // The engine ignores the request until the timeout ends: saying the game is unpaused
      // would be untrue.
      Say("Cannot Unpause: another player's timeout is running; until it ends only they can unpause.\n");
    } else {
      if (MessageClient* engine = Engine()) engine->Send(kResumeMessage, {});
      Say("Game Unpaused.\n");
    }
  }

  void Who() {
    if (!InGame()) {
      if (!InLobby()) {
        Say("No game or lobby: nobody to list.\n");
        return;
      }
      const auto& names = links_.session->PlayerNames();
      for (int p = 0; p < kPlayers; ++p)
        if (!names[p].empty()) Say("/" + std::to_string(p + 1) + " : " + names[p] + "\n");
      return;
    }
    const LocalPlayerState& players = links_.game->LocalPlayer();
    for (int p = 0; p < kPlayers; ++p) {
      const std::string& name = players.displayNames[p];
      if (name.empty()) continue;
      const bool connected = ((players.rosterWord >> p) & 1) != 0;
      Say("/" + std::to_string(p + 1) + (connected ? " : " : " (disconnected): ") + name + "\n");
    }
  }

  // Every other named, mutually allied player, then the local player himself.
  void ToAllies(std::string_view text) {
    LocalPlayerState& players = links_.game->LocalPlayer();
    const uint32_t own = players.LocalPlayer();
    for (uint32_t p = 0; p < static_cast<uint32_t>(kPlayers); ++p) {
      if (p == own || players.displayNames[p].empty() || !IsMutualRelation(p, players)) continue;
      players.SendInGameChat(text, static_cast<int32_t>(p));
    }
    players.SendInGameChat(text, static_cast<int32_t>(own));
  }

  void ToPlayer(std::string_view argument) {
    if (!InGame()) {
      Say("Private communication only available when game in progress.\n");
      return;
    }
    if (NobodyHears()) return;
    std::string_view rest;
    const int p = ParsePlayer(root_, argument, rest);
    if (p == kNoPlayer) {
      Say("Invalid player specified.\n");
    } else if (SaidHowToUse(5, SkipBlanks(rest))) {
      // a player and no text: told how the command is used
    } else if (p == kAllAllies) {
      ToAllies(SkipBlanks(rest));
    } else {
      links_.game->LocalPlayer().SendInGameChat(SkipBlanks(rest), p);
    }
  }

  void Connections() {
    Say("address : player # : name\n");
    const auto& names = links_.session->PlayerNames();
    for (int p = 0; p < kPlayers; ++p) {
      if (names[p].empty()) continue;
      Say(links_.session->GetPlayerAddress(p) + " : /" + std::to_string(p + 1) + " : " + names[p] + "\n");
    }
  }

  // The lobby server's own connections and ban list (host rows only, so the session exists).
  TcpServer& Tcp() { return links_.session->LobbyServer().Tcp(); }

  void ListBanned() {
    Say("Banned addresses:\n");
    const TcpServer& tcp = Tcp();
    for (int i = 0; i < tcp.GetBanCount(); ++i) Say(tcp.GetBanEntry(i) + "\n");
  }

  // Only a player on a joined connection is kicked: the host's own seat would go to the AI,
  // and a seat without a connection (the AI's, an empty one) has nobody to kick.
  void Kick(std::string_view argument) {
    std::string_view rest;
    const int p = ParsePlayer(root_, argument, rest);
    const auto& seats = links_.session->connectionPlayer;
    if (p < 0 || std::find(seats.begin() + 1, seats.end(), p) == seats.end()) {
      Say("Invalid player specified.\n");
      return;
    }
    std::string reason = "Kicked from server: " + std::string(SkipBlanks(rest));
    if (reason.size() > kMaxText) reason.resize(kMaxText);
    links_.session->KickPlayer(p, reason);
  }

  InterfaceRoot& root_;
  ReactionLinks& links_;
  int lastRow_ = kLastOpenRow;
};

// Without its trailing CRs and LFs.
std::string_view WithoutLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

const Command& CommandRow(int row) { return kCommands[static_cast<size_t>(std::clamp(row, 0, kCommandCount - 1))]; }

bool IsBlank(char c) { return c == '\0' || c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int FindCommand(std::string_view word, int lastRow) {
  int found = kNoCommand;
  for (int row = 0; row <= std::min(lastRow, kCommandCount - 1); ++row) {
    const std::string_view name = kCommands[static_cast<size_t>(row)].name;
    if (name.substr(0, word.size()) != word || name.size() < word.size()) continue;
    if (found != kNoCommand) return kAmbiguous;
    found = row;
  }
  return found;
}

int ParsePlayer(const InterfaceRoot& root, std::string_view text, std::string_view& rest) {
  const std::array<std::string, kPlayers> names = PlayerNames(root);
  rest = text;
  if (text.size() >= 2 && text[0] == '/' && text[1] == 'a') {
    rest = text.substr(2);
    return kAllAllies;
  }
  if (text.size() >= 2 && text[0] == '/' && text[1] >= '0' && text[1] <= '9') {
    // The number saturates: anything past 15 names nobody.
    uint32_t n = 0;
    size_t i = 1;
    while (i < text.size() && i <= kMaxNumberDigits && text[i] >= '0' && text[i] <= '9') {
      n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(text[i] - '0'), 1000);
      ++i;
    }
    rest = text.substr(i);
    if (n >= 1 && n <= static_cast<uint32_t>(kPlayers) && !names[n - 1].empty()) return static_cast<int>(n - 1);
    return kNoPlayer;
  }
  int best = kNoPlayer;
  size_t bestLength = 0;
  for (int p = 0; p < kPlayers; ++p) {
    if (names[p].empty()) continue;
    const size_t length = MatchLength(text, names[p]);
    if (length > bestLength) {
      best = p;
      bestLength = length;
    }
  }
  if (best != kNoPlayer) rest = text.substr(bestLength);
  return best;
}

void TypeCharacter(InterfaceRoot& root, std::string& line, uint8_t character) {
  if (character == '\t' || character == 0) return;
  if ((character == '\r' || character == '\n') && !root.SettingBool(147)) return;
  size_t n = line.size();
  if (n > 0 && line.back() == '\n') --n;
  if (n + 2 >= kInputCapacity) return;
  line.resize(n);
  line.push_back(static_cast<char>(character));
}

void ExecuteLine(InterfaceRoot& root, std::string_view line) { Interpreter(root).Run(line); }

void SubmitConsoleLine(InterfaceRoot& root) {
  const std::string typed = root.HintText();
  if (typed.empty()) return;
  root.SetHintText("");
  root.settingsChanged = true;
  // Keys typed after an Enter but before the frame submits the line follow its line end: each
  // line typed runs by itself, so the second is not sent inside the first (where the line end
  // would show it apart, as if nobody had said it).
  const std::string_view text = typed;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!SkipBlanks(line).empty()) ExecuteLine(root, std::string(line) + "\n");
    start = end + 1;
  }
}

void SubmitCommunityChatLine(InterfaceRoot& root) {
  const std::string typed = root.HintText();
  if (typed.empty()) return;
  CommunityChat* chat = root.reactionLinks.communityChat;
  if (!chat || !chat->IsConnected()) {
    // Sent nowhere: the line stays to be sent once the chat is on, and the page says why
    // (setting 68, the chat's error text).
    root.SetSettingString(68, "The chat is off: Chat on / off connects it.");
    root.settingsChanged = true;
    return;
  }
  std::string text(WithoutLineEnds(typed));
  // A line feed inside an IRC line would start a command of its own.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  root.SetHintText("");
  root.settingsChanged = true;
  if (SkipBlanks(text).empty()) return;
  chat->SendPrivmsg(chat->Channel(), text);
  if (UI_CommunityChatOutput* output = CommunityChatOutput(root)) {
    std::string shown = "> " + text;
    if (shown.size() > kMaxText - 1) shown.resize(kMaxText - 1);
    output->AppendText(shown + "\n");
  }
}

void Print(const InterfaceRoot& root, std::string_view text, uint8_t tag) {
  UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(root);
  if (!output) return;
  if (text.size() <= kMaxText) {
    output->AppendText(text, tag);
    return;
  }
  // Cut, but still ending its line when it did.
  std::string cut(text.substr(0, kMaxText));
  if (text.back() == '\n') cut.back() = '\n';
  output->AppendText(cut, tag);
}

}  // namespace Console
