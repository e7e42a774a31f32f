// The built-in reactions, run in the order of their setting numbers below.
//
// Index: helpers (reset, sending on the engine link); game view and commands; transitions;
// options and view; the list and its dispatch (Run).
#include "interface/BuiltInReactions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "bytes/ByteWriter.h"
#include "interface/ConsoleCommands.h"
#include "interface/ConsoleWindows.h"
#include "interface/EditorReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "net/MessageClient.h"
#include "session/CampaignFlow.h"
#include "session/ClientGame.h"
#include "session/CommunityChat.h"
#include "session/GameSession.h"
#include "session/LocalPlayerState.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "session/WebServiceClient.h"
#include "sound/SoundSystem.h"

namespace BuiltInReactions {

namespace {

// Engine-link message kinds the reactions send.
constexpr uint8_t kPauseMessage = 38;
constexpr uint8_t kResumeMessage = 37;
constexpr uint8_t kResignMessage = 41;
constexpr uint8_t kSpeedMessage = 71;

// Why Join did nothing when no game is chosen in the list.
constexpr const char* kNoGameChosen = "Choose a game in the list first";
// Why Start game started nothing: this player hosts no game.
constexpr const char* kOnlyTheHostStarts = "Only the host of a game starts it";
// Why Ready or Take seat did nothing: there is no lobby to act in.
constexpr const char* kHostOrJoinFirst = "Host or join a game first";
// Why a typed chat port was not taken.
constexpr const char* kChatPortRefused = "The chat port must be a whole number from 1 to 65535";

// A port as typed: digits only (spaces around them allowed), from 1 to 65535; 0 otherwise.
uint16_t TypedPort(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 5) return 0;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

class Reactions {
 public:
  explicit Reactions(InterfaceRoot& root) : root_(root), links_(root.reactionLinks) {}

  void Run() {
    for (uint16_t number : Order()) React(number);
  }
  void Quit() { Leave(RequestCode::kQuit); }

 private:
  bool True(uint16_t n) const { return root_.SettingBool(n); }
  // Integer 0 stored directly: a reset alone does not make the script run again.
  void Reset(uint16_t n) {
    if (Setting* s = root_.SettingAt(n)) s->SetIntRaw(0);
  }
  void Acted(uint16_t n) const {
    if (root_.observer) root_.observer("reaction " + std::to_string(n));
  }
  bool GameExists() const { return links_.game != nullptr; }
  MessageClient* Link() const {
    return links_.engineLink && links_.engineLink->IsConnected() ? links_.engineLink : nullptr;
  }
  int32_t PlayerCount() const { return links_.session ? links_.session->Scenario().PlayerCount() : 0; }

  // True when this client runs the engine of a network game that another player is still
  // connected to and the game is not over for them: leaving stops the engine under them.
  bool LeavingEndsOthersGame() const {
    if (!GameExists() || !links_.game->IsNetwork() || !links_.session || !links_.session->EngineRunning()) return false;
    // The engine's link lost: the engine is gone, or going, with the game.
    if (links_.game->ConnectionLost()) return false;
    // The game has ended. A host who resigned (52) still runs the game of the others.
    if (True(57)) return false;
    const LocalPlayerState* player = root_.localPlayer;
    if (!player) return false;
    const uint32_t local = player->LocalPlayer();
    // Players who resigned or were removed have no game left to lose.
    const uint32_t decided = player->victoryMask | player->defeatMask;
    const uint32_t others = player->rosterWord & ~(local < 16 ? (1u << local) : 0u) & ~decided;
    return others != 0;
  }
  // The leave question goes from the screen once the game's engine is gone, instead of warning
  // of an end that has come.
  void DropStaleLeaveQuestion() {
    if (GameExists() && links_.game->ConnectionLost() && Text(SettingIndex::kLeaveQuestion) == kLeaveQuestionText)
      root_.SetSettingString(SettingIndex::kLeaveQuestion, "");
  }
  // Menu, Esc (49) and Quit (50): the host of a network game with others in it is asked
  // once; the next request while the question stands leaves.
  void Leave(int32_t request) {
    if (LeavingEndsOthersGame() && Text(SettingIndex::kLeaveQuestion) != kLeaveQuestionText) {
      root_.SetSettingString(SettingIndex::kLeaveQuestion, kLeaveQuestionText);
      return;
    }
    root_.SetSettingString(SettingIndex::kLeaveQuestion, "");
    PendingRequest = request;
  }

  // One command item in a batch of its own, sent at once: the item is the engine's command
  // code followed by its fields.
  void SendCommand(std::initializer_list<uint8_t> item) {
    MessageClient* link = Link();
    if (!link) return;
    const std::vector<uint8_t> bytes(item);
    link->BeginBatch();
    if (link->AppendToBatch(bytes)) link->Flush(link->BatchLength());
  }
  void SendMessage(uint8_t kind, std::span<const uint8_t> payload = {}) {
    if (MessageClient* link = Link()) link->Send(kind, payload);
  }
  // Once the game's link to its engine is lost, Pause, Resume and the speed buttons reach
  // nothing: the console says so, as the time line does, instead of the buttons seeming to
  // work. A player out of the game still pauses and sets the speed: the engine takes those
  // from anyone.
  bool RefusedWithoutEngine(const char* refusal) {
    if (!links_.game || !links_.game->ConnectionLost()) return false;
    Console::Print(root_, std::string(refusal) + "\n");
    return true;
  }

  // The event reactions that need a game act only while one exists.
  void React(uint16_t n) {
    switch (n) {
      case 20: CancelTargeting(); break;
      case 34: case 35: case 36: case 37: RelationCommand(n); break;
      case 41: TimeTarget(); break;
      case 42: TimeJump(); break;
      case 43: GameEvent(n, [&] {
          if (!RefusedWithoutEngine(InterfaceRoot::kPauseNoEngineLinkText)) SendMessage(kPauseMessage);
        });
        break;
      case 44: GameEvent(n, [&] { Resume(); }); break;
      case 48: Speed(); break;
      case 49:
        DropStaleLeaveQuestion();
        Event(n, [&] { Leave(RequestCode::kMainMenu); });
        break;
      case 50: Event(n, [&] { Leave(RequestCode::kQuit); }); break;
      case 51: GameEvent(n, [&] { SendMessage(kResignMessage); }); break;
      case 55: Reconnect(); break;
      case 58: Event(n, [&] { NextLevel(RequestCode::kMainMenu); }); break;
      case 59: RestartAfterStop(); break;
      case 72: Music(); break;
      case 74: Volume(n, 73, &sound::SoundSystem::SetMusicVolume); break;
      case 76: Volume(n, 75, &sound::SoundSystem::SetEffectsVolume); break;
      case 78: Volume(n, 77, &sound::SoundSystem::SetCinematicVolume); break;
      case 94: MouseLook(94, 3); break;
      case 100: MouseLook(100, 2); break;
      case 101: GameEvent(n, [&] { root_.ResetCameraTarget(); }); break;
      case 115: GameEvent(n, [&] { root_.MoveCameraToSettingsCell(); }); break;
      case 120: GameEvent(n, [&] { root_.SetCameraFromSettings(); }); break;
      case 128: Event(n, [&] { root_.OnMouseWheel(-1.0f); }); break;
      case 129: Event(n, [&] { root_.OnMouseWheel(1.0f); }); break;
      case 135: case 136: CommandModifier(n); break;
      case 154: CreateOrSelectProfile(); break;
      case 155: Event(n, [&] { CreateNamedProfile(); }); break;
      case 170: SaveGame(); break;
      case 172: Event(n, [&] {
          if (links_.profiles) links_.profiles->SavedStates().Refresh();
        });
        break;
      case 181: SendLobbyPassword(); break;
      case 182: Event(n, [&] { root_.SetHintText(""); }); break;
      case 148: Event(n, [&] { Console::SubmitConsoleLine(root_); }); break;
      case 150: Event(n, [&] { Console::SubmitCommunityChatLine(root_); }); break;
      case 183: Event(n, [&] {
          if (UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(root_)) output->Clear();
        });
        break;
      case 193: Event(n, [&] {
          if (InLobby()) links_.session->ToggleReady();
        });
        break;
      case 194: Event(n, [&] {
          if (!links_.session) return;
          // Only the host starts the game: a joiner would start an engine of its own.
          if (!links_.session->Hosting()) {
            root_.SetSettingString(199, kOnlyTheHostStarts);
          } else if (!links_.session->AllPlayersReady()) {
            links_.session->SayNotAllReady();
          } else {
            PendingRequest = RequestCode::kHostedGame;
          }
        });
        break;
      case 184: PlayFile(); break;
      case 185: PlayChosenScenario(); break;
      case 187: Event(n, [&] {
          if (links_.session) links_.session->StopEngine();
        });
        break;
      case 232: ChooseActiveList(); break;
      case 233: case 234: case 235: case 236: case 237: case 238: case 239: break;  // chosen with 232
      case 224: ListEvent(n, root_.activeList, &UI_List::PageUp); break;
      case 225: ListEvent(n, root_.activeList, &UI_List::PageDown); break;
      case 226: ListEvent(n, root_.activeList, &UI_List::ScrollUp); break;
      case 227: ListEvent(n, root_.activeList, &UI_List::ScrollDown); break;
      case 355: ListEvent(n, kDirectoryChooser, &UI_List::PageUp); break;
      case 356: ListEvent(n, kDirectoryChooser, &UI_List::PageDown); break;
      case 357: ListEvent(n, kDirectoryChooser, &UI_List::ScrollUp); break;
      case 358: ListEvent(n, kDirectoryChooser, &UI_List::ScrollDown); break;
      case 365: ListEvent(n, kFileChooser, &UI_List::PageUp); break;
      case 366: ListEvent(n, kFileChooser, &UI_List::PageDown); break;
      case 367: ListEvent(n, kFileChooser, &UI_List::ScrollUp); break;
      case 368: ListEvent(n, kFileChooser, &UI_List::ScrollDown); break;
      case 353: Event(n, [&] {
          if (auto* chooser = dynamic_cast<UI_DirectoryChooser*>(root_.GetBuiltInWindow(kDirectoryChooser)))
            chooser->FillFromFolder();
        });
        break;
      case 363: Event(n, [&] {
          if (auto* chooser = dynamic_cast<UI_FileChooser*>(root_.GetBuiltInWindow(kFileChooser)))
            chooser->FillFromFolder();
        });
        break;
      case 156: DeleteChosenProfile(); break;
      case 168: case 169: HostChosenSave(n); break;
      case 171: DeleteChosenSave(); break;
      case 186: Event(n, [&] { StartScenarioFromList(root_, true); }); break;
      case 188: Event(n, [&] { StartScenarioFromList(root_, false); }); break;
      case 192: Event(n, [&] {
          if (InLobby()) RequestSelectedPlayerNumber(root_);
        });
        break;
      case 197: JoinChosenGame(); break;
      case 204: PlayChosenLevel(); break;
      case 276: case 277: case 278: case 279:
        GameEvent(n, [&] {
          if (!root_.RefusedInAReplay() && !root_.RefusedTimeTravel()) SendCommand({static_cast<uint8_t>(n - 276 + 12)});
        });
        break;
      case 40:  // back to the present
        GameEvent(n, [&] {
          if (!root_.RefusedInAReplay() && !root_.RefusedTimeTravel()) SendCommand({7, 8});
        });
        break;
      case 252: TerrainPicture(); break;
      case 32: Event(n, [&] { root_.ResolveCommandHotkeys(); }); break;
      case 64: CommunityChatSwitch(); break;
      case 70: Event(n, [&] {
          if (links_.communityChat && links_.communityChat->IsConnected()) links_.communityChat->SetAway(Text(69));
        });
        break;
      case 164: Event(n, [&] { BeginLogin(); }); break;
      case 218: ChatPortFromLine(); break;
      case 209: Event(n, [&] {
          if (links_.session) links_.session->MapPortsUpnp();
        });
        break;
      case 195: Event(n, [&] {
          // A new list: what an earlier refresh or join failed with no longer stands beside it.
          root_.SetSettingString(196, "");
          root_.SetSettingBool(53, 0);
          root_.SetSettingString(54, "");
          if (links_.webService && !links_.webService->RequestGameList())
            root_.SetSettingString(196, "Could not connect to game server");
        });
        break;
      default:
        // Objects not built yet (camera pose, console, command hot keys, ...): the request is
        // only reset, and a raised one is reported as such.
        if (True(n) && root_.observer) root_.observer("reset " + std::to_string(n));
        Reset(n);
        break;
    }
  }

  // The minimap's terrain picture drawn again; without the minimap or a GL context the
  // request is only reset.
  void TerrainPicture() {
    if (!True(252)) return;
    if (links_.renderTerrainTexture && links_.renderTerrainTexture()) {
      Acted(252);
    } else if (root_.observer) {
      root_.observer("reset 252");
    }
    Reset(252);
  }

  template <typename Action>
  void Event(uint16_t n, Action action) {
    if (!True(n)) return;
    Acted(n);
    action();
    Reset(n);
  }
  template <typename Action>
  void GameEvent(uint16_t n, Action action) {
    if (!True(n)) return;
    if (GameExists()) {
      Acted(n);
      action();
    }
    Reset(n);
  }

  // While another player's timeout runs (a pause, or the pause a save of theirs asked for)
  // the engine takes no other player's resume: the player is told whose timeout it is and
  // for how long, instead of the button doing nothing.
  void Resume() {
    if (RefusedWithoutEngine(InterfaceRoot::kResumeNoEngineLinkText)) return;
    const LocalPlayerState& players = links_.game->LocalPlayer();
    const PlayerBlock& block = players.Block();
    // A network game waits, paused, until every one of its players has joined the engine,
    // and takes no resume before: the player is told whom it waits for. (A replay's recorded
    // players join only once its watcher has resumed it.)
    const bool waits = links_.game->IsNetwork() && !links_.game->IsReplay() && links_.game->paused && !links_.game->HasRun();
    if (const uint16_t missing = players.HumansNotJoined(); waits && missing) {
      Console::Print(root_, WaitingForPlayersText(missing) + "\n");
      return;
    }
    if (!links_.game->paused || !players.OthersTimeoutRuns()) return SendMessage(kResumeMessage);
    const std::string& name = players.displayNames[block.pausingPlayer];
    const uint32_t seconds = block.timeoutRemainingMs >= 0x80000000u ? 0 : block.timeoutRemainingMs / 1000;
    char left[32];
    std::snprintf(left, sizeof left, "%u:%02u", seconds / 60, seconds % 60);
    Console::Print(root_, "Cannot resume: " + (name.empty() ? std::string("another player") : name) +
                              "'s timeout runs for " + left + " more; until it ends only they can resume.\n");
  }

  // "Cannot resume: the game waits for bert and player 3 to join ...": a player's name from
  // the lobby where the session knows it, else the player's number.
  std::string WaitingForPlayersText(uint16_t missing) const {
    std::vector<std::string> names;
    for (uint32_t p = 0; p < LocalPlayerState::kPlayers; ++p) {
      if (((missing >> p) & 1u) == 0) continue;
      std::string name = links_.session ? links_.session->PlayerNames()[p] : std::string();
      if (name.empty() || name.front() == '\\') name = "player " + std::to_string(p + 1);
      names.push_back(name);
    }
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
      list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return "Cannot resume: the game waits for " + list +
           " to join; it starts by itself once every player has joined (Menu leaves it)";
  }

  // Whether this program hosts or has joined a game; outside one the Online page's Ready and
  // Take seat say so beside its heading (199) instead of doing nothing.
  bool InLobby() {
    if (!links_.session) return false;
    if (links_.session->Hosting() || links_.session->LobbyClientOpen()) return true;
    root_.SetSettingString(199, kHostOrJoinFirst);
    return false;
  }

  // --- Web service and community chat

  std::string Text(uint16_t n) {
    Setting* s = root_.SettingAt(n);
    const std::string* text = s ? s->GetString() : nullptr;
    return text ? *text : std::string();
  }

  void BeginLogin() {
    WebServiceClient* web = links_.webService;
    if (!web) return;
    std::optional<std::string> nickname, fourth;
    if (True(162)) {
      nickname = Text(162);
      fourth = Text(163);
    }
    if (!web->BeginLogin(Text(160), Text(161), nickname, fourth, WebService::LocalAddress()))
      root_.SetSettingString(166, WebServiceClient::StatusText(-1));
  }

  // 64 on: connect to 65 at port 66, register and join 67 (the lines wait for the
  // connection); 64 off: quit. 64 kept on while the chat is on does nothing.
  void CommunityChatSwitch() {
    CommunityChat* chat = links_.communityChat;
    if (!chat) return;
    if (!True(64)) {
      if (chat->IsConnected()) chat->Quit();
      return;
    }
    if (chat->IsConnected()) return;
    Setting* portSetting = root_.SettingAt(66);
    const int32_t port = portSetting ? portSetting->GetInt() : 0;
    if (port < 1 || port > 65535 || !chat->Connect(Text(65), static_cast<uint16_t>(port))) {
      root_.SetSettingString(68, "Could not connect to server");
      root_.SetSettingBool(64, 0);
      return;
    }
    std::string name = links_.webService ? links_.webService->GetPlayerName() : std::string();
    if (name.empty()) name = Text(160);
    if (name.empty()) name = "Player";
    chat->Register(name, name);
    chat->JoinChannel(Text(67));
    PumpCommunityChat(root_);
  }

  // 218: the options page's "Set from line" for the chat port, with the line's text in 216.
  // A port becomes 66 (and clears 217); anything else leaves 66 as it was and 217 says why.
  void ChatPortFromLine() {
    Event(218, [&] {
      const uint16_t port = TypedPort(Text(216));
      if (port == 0) {
        root_.SetSettingString(217, kChatPortRefused);
        return;
      }
      Setting* current = root_.SettingAt(66);
      if (current && current->GetString())
        root_.SetSettingString(66, std::to_string(port));
      else
        root_.SetSettingInt(66, port);
      root_.SetSettingString(217, "");
    });
  }

  // --- Game view and commands

  void CancelTargeting() {
    if (!True(20)) return;
    Acted(20);
    root_.targeting = false;
    root_.captureMode = 0;
    Reset(20);
    root_.settingsChanged = true;
  }

  // Kinds 8-11 towards the chosen player; nothing without a player of the game chosen.
  void RelationCommand(uint16_t n) {
    GameEvent(n, [&] {
      // The allies panel's chosen player (a row click sets it); the link's value otherwise.
      const int32_t panel = root_.localPlayer ? root_.localPlayer->alliesPanelPlayer : -1;
      const int32_t player = panel >= 0 ? panel : links_.chosenPlayer;
      if (player < 0 || player >= PlayerCount()) return;
      if (root_.RefusedOrder()) return;
      SendCommand({static_cast<uint8_t>(n - 34 + 8), static_cast<uint8_t>(player)});
    });
  }

  void TimeTarget() {
    GameEvent(41, [&] {
      if (links_.timeTargetingBegins) links_.timeTargetingBegins();
      root_.targeting = true;
      root_.pendingCommandKind = 8;
      root_.captureMode = 1;
    });
  }

  void TimeJump() {
    GameEvent(42, [&] {
      if (links_.gameTimeFields) {
        if (const std::optional<std::array<int32_t, 3>> fields = links_.gameTimeFields()) {
          const int64_t time = int64_t{(*fields)[0]} + (*fields)[1] + (*fields)[2];
          if (time >= 0 && time < kNoTime) root_.SendTimeCommand(static_cast<uint32_t>(time));
        }
      }
      root_.targeting = false;
      root_.captureMode = 1;
      root_.SetSettingBool(20, 1);  // acts in the next frame: 20 runs earlier in the list
    });
  }

  // 48 mirrors the game's speed: a different value asks the engine for it, then the game's
  // own value shows again until the engine reports the change.
  void Speed() {
    if (!GameExists()) {
      Reset(48);
      return;
    }
    Setting* setting = root_.SettingAt(48);
    if (!setting) return;
    const float requested = setting->GetFloat();
    const float current = links_.game->rate;
    if (requested == current) return;
    Acted(48);
    if (RefusedWithoutEngine(InterfaceRoot::kSpeedNoEngineLinkText)) {
      // The speed shown stays the one the engine last ran at.
    } else if (root_.GameSpeedFixed()) {
      Console::Print(root_, std::string(InterfaceRoot::kGameSpeedFixedText) + "\n");
    } else if (std::isfinite(requested) && requested >= 0.0f) {
      std::array<uint8_t, 4> payload{};
      ByteWriter(payload.data(), payload.size()).F32(requested);
      SendMessage(kSpeedMessage, payload);
    }
    root_.SetSettingFloat(48, current);
  }

  void Reconnect() {
    GameEvent(55, [&] {
      if (!links_.engineLink || !links_.session) return;
      links_.engineLink->Close();
      const int32_t focused = links_.focusedValue ? links_.focusedValue() : -1;
      if (True(207) && focused >= 0 && focused < PlayerCount())
        links_.session->localPlayer = static_cast<uint32_t>(focused);
      const bool joined = links_.session->ConnectToEngine(*links_.engineLink, links_.game->Files());
      root_.SetSettingBool(53, joined ? 0 : 1);
      if (!joined) {
        // A host's engine that is gone is said so, and the game is over (221): Reconnect
        // goes, instead of failing again with each press.
        std::string why = links_.session->LinkEndText(links_.engineLink->ErrorText());
        const bool over = why == kHostGameStoppedText;
        if (why.empty()) why = links_.engineLink->ErrorText();
        root_.SetSettingString(54, why);
        if (over) root_.SetSettingBool(221, 1);
      }
      // The game stopped reading its link when the link was lost: it reads the new one.
      if (joined) links_.game->SetEngine(links_.engineLink);
    });
  }

  // --- Transitions

  void LeaveCampaign() {
    if (links_.profiles) ::LeaveCampaign(*links_.profiles);
  }

  // The profile's current campaign level (58: the next one after a win; 59: the same once
  // more), else `outside` (58: the main menu; 59: the opened scenario once more). A current
  // campaign or level outside the profile's tables only resets the setting.
  void NextLevel(int32_t outside) {
    const bool campaignGame = links_.game && links_.game->IsCampaign();
    NextLevelStep step;
    if (links_.profiles) step = NextCampaignLevel(*links_.profiles, campaignGame);
    switch (step.kind) {
      case NextLevelStep::LeaveToMenu:
        PendingRequest = outside;
        break;
      case NextLevelStep::HostLevel:
        if (!links_.session) return;
        links_.session->HostGame("", step.path, "", false);
        PendingRequest = RequestCode::kCampaignLevel;
        break;
      case NextLevelStep::ResetOnly:
        break;
    }
  }

  void RestartAfterStop() {
    if (!True(59)) return;
    Acted(59);
    if (links_.session) links_.session->StopEngine();
    NextLevel(RequestCode::kScenario);
    root_.SetSettingBool(59, 0);
  }

  // 184's own text names the file of a game played alone.
  // The password the host's challenge asks for, while the lobby connection is open.
  void SendLobbyPassword() {
    if (!True(181)) return;
    Acted(181);
    Setting* setting = root_.SettingAt(181);
    const std::string* text = setting ? setting->GetString() : nullptr;
    if (text && links_.session && links_.session->LobbyClientOpen()) links_.session->SendPassword(*text);
    Reset(181);
  }

  void PlayFile() {
    if (!True(184)) return;
    Acted(184);
    LeaveCampaign();
    const std::string* text = OwnText(184);
    if (text && links_.session) links_.session->HostGame("", *text, "", false);
    Reset(184);
  }

  // Starts the scenario the session has chosen. Without one there is nothing to open (the
  // game screen would end the program on an empty path): the request is only reset.
  void PlayChosenScenario() {
    if (!True(185)) return;
    LeaveCampaign();
    if (links_.session && !links_.session->ScenarioFile().empty()) {
      Acted(185);
      PendingRequest = RequestCode::kScenario;
    }
    Reset(185);
  }

  // --- Profiles and saved games

  const std::string* OwnText(uint16_t n) {
    Setting* setting = root_.SettingAt(n);
    return setting ? setting->GetString() : nullptr;
  }

  // 154 with 159 selects the profile list's chosen row (without a row it only resets);
  // without 159 a profile with the typed name is made and selected. 157 tells whether one
  // is selected and 158 shows its name.
  void CreateOrSelectProfile() {
    if (!True(154)) return;
    // Another profile action answers no question Delete asked.
    if (links_.profiles) root_.SetSettingString(SettingIndex::kProfileDeleteQuestion, "");
    if (True(159)) {
      const int32_t row = ChosenRow(kProfileList);
      if (row >= 0 && links_.profiles) {
        Acted(154);
        const ProfileActionResult result = SelectProfileFromList(*links_.profiles, row);
        // A profile that cannot be used says why and leaves the one in use (and its row) chosen.
        root_.SetSettingBool(157, links_.profiles->SelectedIndex() >= 0 ? 1 : 0);
        root_.SetSettingString(SettingIndex::kCampaignError, links_.profiles->CampaignError());
        ShowProfileName(result.shownName);
        root_.SetSettingString(SettingIndex::kProfileError,
                               result.selected ? std::string() : links_.profiles->LastError());
        if (!result.selected)
          ChooseProfileRow(links_.profiles->SelectedIndex() >= 0 ? result.shownName : std::string());
        if (result.selected && links_.profileSelected) links_.profileSelected();
      }
    } else if (links_.profiles) {
      Acted(154);
      const std::string* typed = OwnText(154);
      const std::string chosen = ChosenProfileName();
      const ProfileActionResult result = CreateProfileFromInput(*links_.profiles, typed ? *typed : std::string());
      // A refused name leaves the profile that was in use selected.
      root_.SetSettingBool(157, links_.profiles->SelectedIndex() >= 0 ? 1 : 0);
      root_.SetSettingString(SettingIndex::kCampaignError, links_.profiles->CampaignError());
      ShowProfileName(result.shownName);
      root_.SetSettingString(SettingIndex::kProfileError, result.selected ? std::string() : links_.profiles->LastError());
      // The list shows the new profile chosen; after a refusal the row chosen before.
      ChooseProfileRow(result.selected ? result.shownName : chosen);
      if (result.selected && links_.profileSelected) links_.profileSelected();
    }
    Reset(154);
  }

  // 158 := the profile's name. A game name that the host page filled in from the earlier
  // profile's name follows it, so that a game hosted next is not listed under the old name;
  // a name the player typed stays.
  void ShowProfileName(const std::string& name) {
    const std::string* shown = OwnText(158);
    const std::string* gameName = OwnText(178);
    if (shown && gameName && !gameName->empty() && *gameName == *shown) root_.SetSettingString(178, name);
    root_.SetSettingString(158, name);
  }

  void CreateNamedProfile() {
    const std::string* typed = OwnText(155);
    if (!links_.profiles || !typed) return;
    root_.SetSettingString(SettingIndex::kProfileDeleteQuestion, "");
    const std::string chosen = ChosenProfileName();
    // A refused name says why, beside the line it was typed in.
    const bool made = links_.profiles->CreateProfile(*typed);
    root_.SetSettingString(SettingIndex::kProfileError, made ? std::string() : links_.profiles->LastError());
    ChooseProfileRow(chosen);
  }

  // The name on the profile list's chosen row; empty without one.
  std::string ChosenProfileName() const {
    const int32_t row = ChosenRow(kProfileList);
    if (!links_.profiles || !links_.profiles->Profiles().Has(row)) return {};
    return links_.profiles->Profiles().Entries()[static_cast<size_t>(row)].name;
  }

  // A new profile file moves the rows below it: the chosen row follows its name, so that Use
  // and Delete act on the profile the player chose, not on whichever now stands in its place.
  void ChooseProfileRow(const std::string& name) {
    UI_List* list = ListWindow(root_, kProfileList);
    if (!list || !links_.profiles) return;
    list->SelectItem(name.empty() ? -1 : links_.profiles->Profiles().Find(name));
  }

  // A refused save name goes back into the input line, and the line's clearing asked with the
  // save is called off, so that the player shortens or confirms the name instead of typing it
  // again; kSaveRefused lets the skin open the name line once more.
  void KeepRefusedSaveName(const std::string& typed) {
    Reset(170);
    root_.SetHintText(TypedSaveName(typed));
    Reset(182);
    root_.SetSettingBool(SettingIndex::kSaveRefused, 1);
  }

  // The engine writes a save only while paused: in a running game the pause request goes
  // first on the same link.
  void SaveGame() {
    if (!True(170)) return;
    if (GameExists() && links_.game->ConnectionLost()) {
      Acted(170);
      Console::Print(root_, std::string(kNoEngineSaveRefused) + "\n");
      Reset(170);
      return;
    }
    MessageClient* link = Link();
    if (GameExists() && links_.profiles && link) {
      Acted(170);
      // The engine writes a save on the machine it runs on, and only into that machine's
      // profiles: a player who joined another's game would pause it for a file that never
      // reaches them. The host saves a network game.
      if (links_.game->IsNetwork() && !(links_.session && links_.session->EngineRunning())) {
        Console::Print(root_, std::string(kJoinedSaveRefused) + "\n");
        Reset(170);
        return;
      }
      const std::string* typed = OwnText(170);
      const std::string name = typed ? *typed : std::string();
      // A name too long for the file is refused rather than saved under a shorter one the
      // player never typed.
      if (const size_t length = TypedSaveName(name).size(); length > kMaxSaveName) {
        Console::Print(root_, "A save name has at most " + std::to_string(kMaxSaveName) + " characters; this one has " +
                                  std::to_string(length) + ": the game was not saved.\n");
        KeepRefusedSaveName(name);
        return;
      }
      // A name that fits may still make a file name longer than the disk takes beside a long
      // profile name (letters beyond ASCII take two or three bytes there): the engine could
      // not write it, and the player would read a wrong reason only once the save watch gave
      // up. It is refused at once, and why.
      const std::string savePath = links_.profiles->SavedStates().SavePath(name);
      if (const size_t bytes = savePath.size() - (savePath.find_last_of('/') + 1); bytes > kMaxFileNameBytes) {
        Console::Print(root_, "The save's file name would be " + std::to_string(bytes) +
                                  " bytes long beside the profile's name, and a file name holds at most " +
                                  std::to_string(kMaxFileNameBytes) + ": shorten the name; the game was not saved.\n");
        KeepRefusedSaveName(name);
        return;
      }
      // A name already in use does not replace that save unasked: the player is told, and
      // saving under it once more replaces it.
      if (links_.profiles->SavedStates().AskBeforeReplacing(name)) {
        Console::Print(root_, "A saved game named \"" + SaveNameFromInput(name) +
                                  "\" exists already: save under that name again to replace it.\n");
        KeepRefusedSaveName(name);
        return;
      }
      const bool sent = links_.profiles->SavedStates().RequestSave(*link, name, links_.game->paused);
      // The engine answers no save: where this program started it (same machine, same
      // user) the file it writes tells whether the save landed.
      if (!sent)
        Console::Print(root_, "The game was not saved: the save request could not be sent to the engine.\n");
      else if (links_.session && links_.session->EngineRunning())
        links_.session->saveWatch.Start(links_.profiles->SavedStates().SavePath(name));
    }
    Reset(170);
  }

  // --- Options and view

  // Starts or stops the skin's music on changes of 72's truth only.
  void Music() {
    const bool wanted = True(72) && root_.SkinMusicPresent();
    if (wanted == root_.musicPlaying || !root_.sounds) return;
    Acted(72);
    if (wanted)
      root_.sounds->PlaySound(sound::kMusicChannel, 0, 0, true, {}, {});
    else
      root_.sounds->StopChannel(sound::kMusicChannel);
    root_.musicPlaying = wanted;
  }

  // Volumes within 0..1; a value that is not finite is ignored.
  void Volume(uint16_t n, uint16_t source, void (sound::SoundSystem::*set)(float)) {
    Event(n, [&] {
      Setting* setting = root_.SettingAt(source);
      const float volume = setting ? setting->GetFloat() : 0.0f;
      if (!root_.sounds || !std::isfinite(volume)) return;
      (root_.sounds->*set)(std::clamp(volume, 0.0f, 1.0f));
    });
  }

  void MouseLook(uint16_t n, int32_t mode) {
    const bool on = True(n);
    if (on && root_.captureMode != mode) {
      Acted(n);
      root_.WarpMouse(mode);
    } else if (!on && root_.captureMode == mode) {
      Acted(n);
      root_.WarpMouse(0);
    }
  }

  void CommandModifier(uint16_t n) {
    bool& flag = root_.commandModifiers[n - 135];
    const bool on = True(n);
    if (on == flag) return;
    Acted(n);
    flag = on;
    if (!on) root_.targeting = false;
  }

  // The first true of 232-239 chooses the list 224-227 act on and is reset; the others stay
  // for the next run.
  void ChooseActiveList() {
    static constexpr std::array<uint32_t, 8> kLists = {kProfileList, kCampaignLevels, kSavedGames, kScenarioFiles,
                                                       kServerList, kSeatList, 7, 8};
    for (uint16_t n = 232; n <= 239; ++n) {
      if (!True(n)) continue;
      Acted(n);
      root_.activeList = kLists[n - 232];
      if (Setting* s = root_.SettingAt(n)) s->Clear();
      return;
    }
  }

  // --- Lists and their chosen rows

  static constexpr uint32_t kProfileList = 35, kCampaignLevels = 49, kSavedGames = 50, kServerList = 51,
                            kSeatList = 52, kScenarioFiles = 53, kDirectoryChooser = 64, kFileChooser = 65;

  // The selected row of a list window, -1 without the window or a selection.
  int32_t ChosenRow(uint32_t id) const {
    const UI_List* list = ListWindow(root_, id);
    return list ? list->selected : -1;
  }

  void ListEvent(uint16_t n, uint32_t id, void (UI_List::*move)()) {
    Event(n, [&] {
      if (UI_List* list = ListWindow(root_, id)) (list->*move)();
    });
  }

  // Delete asks first: the first press puts `question` (which names what goes) in `shown`,
  // and only a press while that very question is shown deletes. Another row chosen since
  // asks anew, so a press never takes what the player was not asked about.
  bool AskedBeforeDeleting(uint16_t shown, const std::string& question) {
    if (Text(shown) == question) {
      root_.SetSettingString(shown, "");
      return true;
    }
    root_.SetSettingString(shown, question);
    return false;
  }

  // The deleted row's selection goes with it: the next row must not be deleted by a second
  // press. The row of the profile still in use is chosen again (its own question follows).
  void DeleteChosenProfile() {
    Event(156, [&] {
      const int32_t row = ChosenRow(kProfileList);
      if (row < 0 || !links_.profiles || !links_.profiles->Profiles().Has(row)) return;
      const std::string name = ShownRowName(links_.profiles->Profiles(), row);
      const size_t saves = links_.profiles->SavedGameCount(row);
      std::string question = "Delete the profile \"" + name + "\"";
      if (saves > 0)
        question += " and its " + (saves == 1 ? std::string("saved game") : std::to_string(saves) + " saved games");
      question += "? Press Delete again.";
      root_.SetSettingString(SettingIndex::kProfileError, "");
      if (!AskedBeforeDeleting(SettingIndex::kProfileDeleteQuestion, question)) return;
      const bool inUse = links_.profiles->SelectedIndex() == row;
      if (!links_.profiles->DeleteProfile(row)) {
        // The profile stays, in use or not, with its row chosen: the line says why.
        root_.SetSettingString(SettingIndex::kProfileError, links_.profiles->LastError());
        return;
      }
      ChooseProfileInUse(root_);
      root_.SetSettingBool(157, links_.profiles->SelectedIndex() >= 0 ? 1 : 0);
      root_.SetSettingString(SettingIndex::kCampaignError, links_.profiles->CampaignError());
      ShowProfileName(links_.profiles->SelectedName());
      // The profile in use went: none is in use now.
      if (inUse && links_.profileSelected) links_.profileSelected();
    });
  }

  // 168 and 169: the chosen saved game is hosted and opened (request 1).
  void HostChosenSave(uint16_t n) {
    Event(n, [&] {
      const int32_t row = ChosenRow(kSavedGames);
      if (row < 0 || !links_.profiles || !links_.session) return;
      SavedStateList& saves = links_.profiles->SavedStates();
      if (!saves.List().Has(row)) return;
      saves.SelectPath(row);
      if (links_.session->HostGame("", saves.SelectedPath(), "", false)) PendingRequest = RequestCode::kSavedGame;
    });
  }

  // A saved game's or profile's name as Delete's question shows it: a long one cut (so that
  // the question fits its one line, "Press Delete again" included) where no other long name
  // in the list starts the same, so that the question still names that one row.
  static std::string ShownRowName(const FileList& saves, int32_t row) {
    constexpr size_t kShown = 28, kKept = 25;
    const std::string& name = saves.Entries()[static_cast<size_t>(row)].name;
    if (name.size() <= kShown) return name;
    size_t alike = 0;
    for (const FileListEntry& other : saves.Entries())
      alike += other.name.size() > kShown && other.name.compare(0, kKept, name, 0, kKept) == 0;
    return alike == 1 ? name.substr(0, kKept) + "..." : name;
  }

  void DeleteChosenSave() {
    Event(171, [&] {
      const int32_t row = ChosenRow(kSavedGames);
      if (row < 0 || !links_.profiles) return;
      const FileList& saves = links_.profiles->SavedStates().List();
      if (!saves.Has(row)) return;
      const std::string question =
          "Delete saved game \"" + ShownRowName(saves, row) + "\"? Press Delete again.";
      if (!AskedBeforeDeleting(SettingIndex::kSaveDeleteQuestion, question)) return;
      const std::string name = saves.Entries()[static_cast<size_t>(row)].name;
      const std::string shown = ShownRowName(saves, row);
      SavedStateList& list = links_.profiles->SavedStates();
      const bool deleted = list.DeleteEntry(row) || list.DeleteError().empty();
      // A save that stays is named on the menu's error line, where a failed Load names it;
      // its row stays chosen while it is still listed, and the next Delete asks again.
      root_.SetSettingString(SettingIndex::kEngineLaunchError,
                             deleted ? std::string()
                                     : "Saved game \"" + shown + "\" could not be deleted: " + list.DeleteError() + ".");
      if (!deleted) {
        ListWindow(root_, kSavedGames)->SelectItem(list.List().Find(name));
        return;
      }
      ListWindow(root_, kSavedGames)->SelectItem(-1);
    });
  }

  // The chosen level of the current campaign (a level outside it only resets 204).
  void PlayChosenLevel() {
    Event(204, [&] {
      const int32_t row = ChosenRow(kCampaignLevels);
      if (row < 0 || !links_.profiles || !links_.session) return;
      const std::optional<std::string> file = StartCampaignLevel(*links_.profiles, links_.profiles->CurrentCampaign(), row);
      if (!file) return;
      links_.session->HostGame("", *file, "", false);
      PendingRequest = RequestCode::kCampaignLevel;
    });
  }

  // 197: join the chosen game; 198 tells whether the lobby opened, 53 and 54 a failure.
  void JoinChosenGame() {
    Event(197, [&] {
      if (!links_.engineLink || !links_.session) return;
      const int32_t row = ChosenRow(kServerList);
      bool joined = false;
      if (row >= 0 && static_cast<size_t>(row) < links_.session->Games().Count()) {
        LeaveCampaign();
        joined = links_.session->JoinGame(links_.session->Games().At(static_cast<size_t>(row)));
      } else {
        // The error text left from an earlier connection would name the wrong failure.
        NetworkErrorText() = kNoGameChosen;
      }
      root_.SetSettingBool(198, joined ? 1 : 0);
      root_.SetSettingBool(53, joined ? 0 : 1);
      if (!joined) root_.SetSettingString(54, NetworkErrorText());
    });
  }

  InterfaceRoot& root_;
  ReactionLinks& links_;
};

}  // namespace

const std::vector<uint16_t>& Order() {
  static const std::vector<uint16_t> order = [] {
    std::vector<uint16_t> list;
    auto add = [&](std::initializer_list<uint16_t> numbers) { list.insert(list.end(), numbers); };
    auto range = [&](uint16_t first, uint16_t last) {
      for (uint16_t n = first; n <= last; ++n) list.push_back(n);
    };
    add({20});
    range(34, 37);
    range(41, 44);
    range(48, 51);
    add({55, 58, 59, 64, 70, 72, 74, 76, 78, 94, 100, 101, 115, 120, 128, 129, 135, 136, 209, 148, 150, 218});
    range(154, 156);
    add({164});
    range(169, 172);
    add({181, 168});
    range(184, 188);
    range(192, 195);
    add({197, 204});
    range(232, 239);
    range(224, 227);
    add({252});
    range(276, 279);
    add({353});
    range(355, 358);
    add({363});
    range(365, 368);
    add({182, 183, 32, 40});
    return list;
  }();
  return order;
}

void PumpSaveWatch(InterfaceRoot& root, uint32_t nowMs) {
  GameSession* session = root.reactionLinks.session;
  if (!session) return;
  if (session->EngineEnded()) session->saveWatch.EngineStopped();
  const SaveWatch::Outcome outcome = session->saveWatch.Check(nowMs);
  if (outcome == SaveWatch::Outcome::Saved || outcome == SaveWatch::Outcome::Failed)
    Console::Print(root, session->saveWatch.Message() + "\n");
}

void PumpRecordingNote(InterfaceRoot& root) {
  GameSession* session = root.reactionLinks.session;
  if (!session || !root.reactionLinks.game) return;
  if (const std::string note = session->TakeRecordingNote(); !note.empty()) Console::Print(root, note + "\n");
}

void PumpCommunityChat(InterfaceRoot& root) {
  CommunityChat* chat = root.reactionLinks.communityChat;
  if (!chat) return;
  const bool wasOn = chat->IsConnected();
  const std::vector<std::string> lines = chat->Poll();
  if (chat->TakeConnectFailed()) root.SetSettingString(68, "Could not connect to server");
  if (wasOn && !chat->IsConnected()) root.SetSettingBool(64, 0);
  UI_CommunityChatOutput* output = CommunityChatOutput(root);
  for (const std::string& line : lines) {
    if (output) output->AppendText(line.substr(0, Console::kMaxText - 1) + "\n");
  }
  if (!lines.empty()) root.SetSettingBool(151, 1);
}

void Run(InterfaceRoot& root) {
  Reactions(root).Run();
  EditorReactions::Run(root);
}

void Quit(InterfaceRoot& root) {
  Reactions(root).Quit();
  EditorReactions::AskBeforeLeaving(root);
}

}  // namespace BuiltInReactions
