// The built-in reactions: the fixed list of actions the client takes when a skin sets a
// "request" setting (start or leave a game, pause, change speed, volumes, mouse modes, ...).
// The interface root runs the list once after each script run, after its own first steps
// (pulses cleared, game requests dropped outside a game).
//
// An event setting acts when true and is reset to integer 0 without marking a change; a
// state setting is only compared and kept. A reaction whose object is missing (no game, no
// engine link, a window or list not built) only resets its setting.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ScenarioSettings.h"

class ClientGame;
class GameSession;
class LevelList;
class GameMap;
class InterfaceRoot;
class MessageClient;
class ProfileManager;
class WebServiceClient;
class CommunityChat;

// What the reactions act on besides the root. Every member may be absent.
struct ReactionLinks {
  GameSession* session = nullptr;
  // The engine link of the game; the sending reactions need it connected.
  MessageClient* engineLink = nullptr;
  ClientGame* game = nullptr;
  // The player the allies panel has chosen (-1: none); kinds 8-11 go towards it.
  int32_t chosenPlayer = -1;
  // The world's focused value that a reconnect with setting 207 makes the viewed player
  // (-1: none).
  std::function<int32_t()> focusedValue;
  // The profiles, their selected campaign and the current campaign level (154, 155, 170,
  // 172, 58, 59, 184, 185).
  ProfileManager* profiles = nullptr;
  // Called after a reaction selected a profile, or deleted the one in use: the program makes
  // the campaign's pictures into textures while its GL context is current and names the
  // player after the profile in the games hosted or joined from the menu.
  std::function<void()> profileSelected;
  // The client game's three integer time fields whose sum 42 jumps to; none while the game
  // keeps no such time.
  std::function<std::optional<std::array<int32_t, 3>>()> gameTimeFields;
  // The game-list service and the community chat (none: their reactions only reset).
  WebServiceClient* webService = nullptr;
  CommunityChat* communityChat = nullptr;
  // The scenario files of "./levels/" that the scenario list shows (186, 188).
  LevelList* levels = nullptr;
  // The level editor is open: its reactions run (EditorReactions).
  bool levelEditor = false;
  // The editor's map, which its saves write.
  GameMap* editorMap = nullptr;
  // The level name (setting 512) as the editor's reactions last left it: an "open level"
  // that fails shows it again, so the editor still names the level it holds.
  std::string editorLevelShown;
  // The map's and object list's names as the editor held them (settings 496 and 506): a new
  // level is asked for with them emptied, and one that cannot be made gives them back.
  std::string editorMapShown;
  std::string editorObjectsShown;
  // A level file that a level save was refused to replace: a save under the same name that
  // follows replaces it.
  std::string editorReplaceAsked;
  // The open level as the editor holds it: its map file's and object list's bytes and its
  // scenario. Leaving the editor (Menu, Esc, Quit) or opening another level (Open level,
  // New) with a level that differs from the one opened or last saved whole is refused once
  // with a message; the same request again, with nothing changed since, goes ahead.
  struct EditorLevelState {
    std::vector<uint8_t> files;
    ScenarioSettings scenario;
    bool operator==(const EditorLevelState&) const = default;
  };
  std::optional<EditorLevelState> editorSaved;
  std::optional<EditorLevelState> editorLeaveAsked;
  // Called as reaction 41 begins time targeting, before the root's targeting changes (the
  // time line's hover fraction); none: nothing.
  std::function<void()> timeTargetingBegins;
  // Reaction 252: draws the minimap's terrain picture again; false when there is no minimap,
  // map or current GL context (the setting is then only reset). None: only reset.
  std::function<bool()> renderTerrainTexture;
};

namespace BuiltInReactions {

// What a Save of a game joined on another's engine says (the engine writes saves only on its
// own machine): nothing is sent.
inline constexpr char kJoinedSaveRefused[] =
    "The game was not saved: a joined game is saved on its host's machine; ask the host to save it.";
// What a Save says once the game's link to its engine is lost: no engine is left to write it.
inline constexpr char kNoEngineSaveRefused[] = "The game was not saved: there is no link to the game's engine.";

// What the host of a network game is asked before leaving ends it for the other players.
inline constexpr char kLeaveQuestionText[] =
    "Leave the game? It ends for every player. Menu, Esc, Quit or the close box again leaves.";

// Game time that stands for "no time"; a time at or above it is never sent.
inline constexpr int64_t kNoTime = 0x0FFFFFFF;

// The setting numbers of the list, in the order the reactions run.
const std::vector<uint16_t>& Order();

// Runs the list over the root's settings with the root's links. Each reaction that acts
// reports "reaction N" to the root's observer; a raised request whose object is not built
// yet reports "reset N".
void Run(InterfaceRoot& root);

// What Quit (50) does, for the window's close box: the host of a network game that others
// still play is asked once (the leave question), and so is an editor whose level has changes
// not saved; otherwise, or asked already, PendingRequest := quit.
void Quit(InterfaceRoot& root);

// Once per frame while the community chat is on: reads the server's lines into the chat's
// bounded display list and the community chat output and sets 151 when new lines came; a connect that failed sets 68 to
// "Could not connect to server", and a failed or lost connection turns 64 off (otherwise
// every settings change would connect again).
void PumpCommunityChat(InterfaceRoot& root);
// Once a frame: the outcome of a save being watched (GameSession::saveWatch), when it is
// known, as a line of the console output.
void PumpSaveWatch(InterfaceRoot& root, uint32_t nowMs);
// Once a frame: in a game whose engine could not record it as the configuration asks, that
// note (GameSession::TakeRecordingNote) as a line of the console output.
void PumpRecordingNote(InterfaceRoot& root);

}  // namespace BuiltInReactions
