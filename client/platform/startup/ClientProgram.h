// The client's program-wide objects and its current screen, and the screen changes
// (pending requests) that the frame runs before it draws.
//
// Index: ClientProgram (the objects); RunPendingRequest and its transitions: games (codes
// 1-5), main menu (6), level editor (7), quit (8); ReturnToMenuReset.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "platform/startup/GameOutlet.h"
#include "platform/startup/WindowProcedure.h"
#include "session/ClientGame.h"
#include "session/EditorMapDescriptor.h"
#include "session/GameSession.h"
#include "session/LevelEditorState.h"
#include "session/ProfileManager.h"
#include "world/EditorOverlay.h"
#include "world/Overlays.h"
#include "world/WorldFrame.h"

class Configuration;
class GameMap;
class UnitModelSet;
namespace world {
class ModelSetUnitTypes;
class UnitTable;
struct WorldQueue;
}  // namespace world

// The window's drawable: size, and its left and top (0, 0 for the drawable).
struct WindowGeometry {
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
};

class ClientProgram {
 public:
  ClientProgram(Configuration& configuration, int32_t localPlayer);
  ~ClientProgram();

  Configuration& configuration;
  std::string startFolder;
  std::unique_ptr<GameSession> session;
  // The profiles (in the per-user data folder) with the selected profile's campaign and the
  // current campaign level; campaign files and their levels are found in the start folder.
  // The root's reactions point at it: replace it only before a screen is built.
  std::unique_ptr<ProfileManager> profiles;
  // The scenario files of "./levels/" the scenario list shows, rescanned with each main menu.
  std::unique_ptr<LevelList> levels;

  // The current screen.
  std::unique_ptr<LevelEditorState> editor;
  std::unique_ptr<InterfaceRoot> root;
  std::unique_ptr<ClientGame> game;
  std::unique_ptr<MessageClient> networkClient;
  // Where the game's engine messages reach the root and the sound (built with the root).
  std::unique_ptr<ProgramGameOutlet> gameOutlet;
  // The opened game's world, loaded while the game opens and freed before it: the map with
  // its tile set, the unit model set (the run's cached one, not owned), the unit types the
  // table asks, and the unit table (the outlet's and the local player's).
  std::unique_ptr<GameMap> map;
  UnitModelSet* unitModels = nullptr;
  std::unique_ptr<world::ModelSetUnitTypes> unitTypes;
  std::unique_ptr<world::UnitTable> units;

  // The drawable of the main window; without a window the geometry is all 0.
  std::function<WindowGeometry()> windowGeometry;
  // Builds the live root from its skin file (textures, fonts, sounds); off, an empty GL-free
  // root stands in (tests of the transitions without a context).
  bool buildLiveRoot = false;
  // The sound system the root's skin sounds go to; null without sound.
  sound::SoundSystem* sounds = nullptr;
  // Set by the quit request: the message loop ends after the frame.
  bool quitRequested = false;
  // Mouse presses the platform swallows after the focus went with a button held.
  SwallowedPressWatch pressWatch;
  // The mouse buttons the platform believes held and those the pointer holds (bit b - 1 for
  // button b); empty: asked of SDL and of the display server.
  std::function<std::pair<uint32_t, uint32_t>()> mouseButtonsHeld;
  // Sees the steps of every transition (tests follow them).
  std::function<void(const std::string&)> observer;

  // The first screen of start-up: the main menu, or the command line's file. The profile
  // last chosen (configuration.ini's kChosenProfileKey) is selected again first.
  void OpenFirstScreen(const std::string* file, bool editorFlag);
  static constexpr const char* kChosenProfileKey = "ProfileName";
  // A game named on the command line joins an engine started for it beforehand. When its
  // number names no player of the scenario, or no engine answers on the engine port, the
  // game is closed and the main menu says why. True when the game stays.
  bool KeepFirstGameOrShowMenu();
  // Runs the pending request, if any; a code outside 1..8 is only reset.
  void RunPendingRequest();
  // --- The game's world view (GameFrame.cpp).
  // On a game's new root: the camera's ceiling and perspective, the random point table, the
  // world's render targets (live root only) and the camera's start pose over the map.
  void PrepareGameView();
  // The world picture of the frame (a live game root with a map; otherwise nothing).
  world::WorldFrameReport DrawGameWorld();
  // After the world frame: the lines between units and the gauges (settings 240-248; none
  // with setting 262), leaving the depth test off for the interface windows.
  void DrawFrameOverlays(uint32_t nowMs);
  // Once per game, as soon as the world shows the local player's units: the camera's start
  // position moves there (until then it stays over the map's middle). True when placed now.
  bool PlaceCameraAtOwnUnits();
  bool cameraAtOwnUnits = false;
  // Sees the frame's record before it is drawn (tests switch passes off with it).
  std::function<void(world::WorldFrame&)> worldFrameHook;
  // The frame's model queues, made with the first game frame and kept.
  std::unique_ptr<world::WorldQueue> worldQueue;
  // The overlays of the frame being drawn (computed once the world frame has queued its units).
  world::OverlayScene overlayScene;
  // The level editor's grid display follows this setting of the editor skin (its "Grid" button).
  static constexpr size_t kEditorGridSetting = 608;
  // The editor's footprint preview: whether a unit standing on a cell blocks it, and the
  // footprint of a terrain object type or unit type at a rotation (false: none).
  bool EditorUnitBlocks(uint16_t id) const;
  bool EditorFootprint(bool object, int32_t type, int32_t rotation, world::PreviewFootprint& out) const;
  // The editor's new level from a descriptor (EditorMapLevel.cpp); null with `error` when its
  // scenario, tile set or object classes cannot be read or its map would be refused.
  std::unique_ptr<ClientGame> OpenNewLevel(const LevelDescriptor& level, std::string& error);
  void ShowMainMenu();
  void ReturnToMenuReset();
  // Makes the selected campaign's pictures into textures; only with a live root (a GL
  // context current).
  void UploadCampaignPictures();
  // Once a frame, after the script: brightness chosen while the program runs (the stored
  // "Gamma", which the Options page sets) takes effect at once, the display's ramp following
  // each change of its text. The first call only notes the value start-up applied.
  void FollowConfiguredGamma();

 private:
  void Note(const std::string& step) const {
    if (observer) observer(step);
  }
  WindowGeometry Geometry() const { return windowGeometry ? windowGeometry() : WindowGeometry{}; }
  void DrawLoading(float fraction);
  // The profile named in the configuration, when it still exists; none otherwise.
  void SelectRememberedProfile();
  // Writes the profile in use (empty for none) to the configuration.
  void RememberChosenProfile();
  // Opens the game's file with its world. A file that cannot be opened ends the program
  // (ShowScenarioError), unless `error` is given: then null, with the text in it.
  std::unique_ptr<ClientGame> OpenGame(const std::string& file, bool campaign, bool network,
                                       std::string* error = nullptr);
  // The world loader: the map and tile set, then the unit model set, from the game's files.
  bool LoadWorld(ClientGame& opened, std::string& error);
  // The unit table for the opened game's players, answered by the loaded model set.
  void BuildUnitTable(ClientGame& opened);
  // Unhooks the table from the game and the outlet, then frees table, types and map.
  void FreeWorld();
  void BuildRoot(const std::string& skin);
  // Points the root's built-in reactions at this program's session, engine link and game.
  void LinkReactions();
  // The command file and icons of the opened game, and what the commands read of it.
  void LoadCommandButtons();
  std::string GameSkin() const;
  void StartClocks();
  void RestoreStartFolder() const;
  // The stored "Gamma" text the display's ramp was last built from (none before the first frame).
  std::optional<std::string> gammaFollowed_;
  void StartGame(int32_t code);
  void OpenLevelEditor();
  void LoadEditorUnits();
  void Quit();
};
