// The interface root: the one object that holds the current screen's interface. This is its
// GL-free core: the settings table with its setters and persistent values, the window table,
// the interface script and its once-a-frame run, key tables and key state, the hint text, the
// mouse and press positions (drawable pixels) and the frame limiter's fields. Drawing, the
// built-in windows and the game-view actions come with the issues that build them; their
// input handlers still report each call to `observer`, which tests follow.
//
// Index: key tables and setting numbers; WindowRecord; InterfaceRoot (construction, settings,
// windows, script run, input).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <GL/gl.h>

#include <memory>

#include "interface/BuiltInReactions.h"
#include "interface/CommandButtons.h"
#include "interface/Setting.h"
#include "interface/SkinFile.h"
#include "render/Camera.h"
#include "render/Font.h"

class Configuration;
class GameMap;
class LocalPlayerState;
struct LevelEditorState;
namespace world {
class UnitTable;
}
class ClientGame;
class UnitModelSet;
struct ScenarioSettings;
namespace sound {
class SoundSystem;
}

// For each of the 256 game key codes, four setting numbers (0 = none) that a key sets.
using KeyBindingTable = std::array<std::array<uint16_t, 4>, 256>;

// Setting numbers the client itself uses.
namespace SettingIndex {
inline constexpr uint16_t kMouseInWindow = 3;
inline constexpr uint16_t kWindowUnderMouse = 4;
inline constexpr uint16_t kWindowFlag = 5;
inline constexpr uint16_t kDragBeyondThreshold = 21;
inline constexpr uint16_t kWindowFloat = 25;
inline constexpr uint16_t kWindowSmallInt = 26;
inline constexpr uint16_t kCommandPage = 31;
inline constexpr uint16_t kCommandsBlocked = 47;
inline constexpr uint16_t kSelectionOne = 264;
inline constexpr uint16_t kSelectionOneWithValue = 265;
inline constexpr uint16_t kSelectionMany = 266;
// 132: the modifier that queues orders and keeps the hovered level; 133 the command-hierarchy
// mode (control groups recall their outermost commanders); 134 additive selection.
inline constexpr uint16_t kQueueKeepLevel = 132;
inline constexpr uint16_t kHierarchyMode = 133;
inline constexpr uint16_t kAdditiveSelection = 134;
inline constexpr uint16_t kStoreGroup = 137;
inline constexpr uint16_t kKeyCapture = 144;
inline constexpr uint16_t kConsoleHasKeyboard = 145;
inline constexpr uint16_t kEngineLaunchError = 211;
// The note a replay shows: why a click did nothing (kReplayViewNote), or that the replay
// has ended.
inline constexpr uint16_t kReplayNote = 212;
// Why the last profile the player named was not made (empty after one was).
inline constexpr uint16_t kProfileError = 213;
// Why the selected profile's campaign cannot be shown on the Campaign page (empty while it
// can).
inline constexpr uint16_t kCampaignError = 222;
// Raised in a game when the level won was its campaign's last.
inline constexpr uint16_t kCampaignWon = 223;
// Raised in a game, as a sentence, when a campaign level's win could not be kept in the
// profile's file (a full disk, a folder that cannot be written).
inline constexpr uint16_t kCampaignProgressError = 231;
// What the profiles page's and the saved games page's Delete ask before they delete (empty
// while nothing is asked).
inline constexpr uint16_t kProfileDeleteQuestion = 214;
inline constexpr uint16_t kSaveDeleteQuestion = 215;
// Raised when a save under the typed name was refused (the name stays in the input line).
inline constexpr uint16_t kSaveRefused = 219;
// Why the settings could not be written to configuration.ini (empty while they can): the
// menu's Options page shows it, where the settings are changed.
inline constexpr uint16_t kSettingsNotSaved = 230;
// True while the allies panel has a line to show (the game skin sizes the panel by it: empty,
// it would take the game view's clicks).
inline constexpr uint16_t kAlliesLines = 643;
// What Menu, Esc or Quit ask the host of a network game with other players in it before the
// game ends for all of them (empty while nothing is asked).
inline constexpr uint16_t kLeaveQuestion = 644;
}  // namespace SettingIndex

// The replay's note when a click asks a replay for an order, a jump or another view speed:
// the engine plays the recorded player's orders and view back and takes no command batch of
// a watcher.
inline constexpr char kReplayViewNote[] =
    "A replay plays the recorded game: it takes no orders and does not jump. Slower and Faster set its pace.";

// Squared pixel distance from the press to the mouse above the threshold (integers, computed wide).
bool IsDragBeyondThreshold(int32_t x, int32_t y, int32_t pressX, int32_t pressY, int32_t threshold);
// A flag byte set and the state byte in 4..7.
bool IsGameStateFourToSeven(uint8_t flag, uint8_t state);

// One window of the skin. Statements are offsets of their opcode byte in the script.
struct WindowRecord {
  static constexpr uint32_t kNone = UINT32_MAX;

  float x = 0.0f, y = 0.0f;
  float width = 0.0f, height = 0.0f;  // negative: reaches toward the parent's far edge
  float anchorX = 0.0f, anchorY = 0.0f;
  uint32_t timedStatement = kNone;
  uint32_t dueMs = 0;
  uint32_t positionAnimation = kNone;
  uint32_t positionAnimationStartMs = 0;
  uint32_t sizeAnimation = kNone;
  uint32_t sizeAnimationStartMs = 0;
  uint32_t definition = kNone;
  uint32_t definitionStampMs = 0;
  uint16_t parent = 0;
  int8_t storedSmallInt = -1;
  float storedFloat = 1.0f;
  uint8_t storedFlag = 0;
};

struct WindowRect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// The base of every built-in window (the windows a skin names by id in a definition of kind
// 18). The mouse operations take no position: a window reads the mouse and its own rectangle
// from the root. The base operations do nothing.
class UI_BuiltInWindowBase {
 public:
  virtual ~UI_BuiltInWindowBase() = default;
  virtual void OnMouseMove() {}
  virtual void OnLeftButtonDown(bool /*doubleClick*/) {}
  virtual void OnLeftButtonUp() {}
  virtual void OnRightButtonDown() {}
  virtual void OnRightButtonUp() {}
  virtual void OnMiddleButtonDown() {}
  virtual void OnMiddleButtonUp() {}
  virtual void OnMouseWheel(float /*amount*/) {}
  // (x, y, width, height): the window's absolute rectangle in design units.
  virtual void Draw(float /*x*/, float /*y*/, float /*width*/, float /*height*/) {}
  // The height over which the window takes the mouse, given the height its skin window has: a
  // window whose rows run on below its rectangle answers the mouse over those rows too.
  virtual float HitHeight(float height) const { return height; }
  // Whether the window takes the mouse at a design point right of its rectangle: a window
  // whose rows' text runs on past its right edge answers the mouse over that text too.
  virtual bool HitsBeyondRightEdge(double /*x*/, double /*y*/) const { return false; }

  std::array<float, 4> values{};
};

// Built-in window ids: which exist, and in which mode.
namespace BuiltInWindowId {
inline constexpr uint8_t kGameView = 1;
inline constexpr size_t kLimit = 70;  // ids are below this
// True for the ids of the id table (2-12, 16-20, 32-35, 48-53, 64-69).
bool Known(uint32_t id);
// True when a window of that id is built in the mode (in game: a game exists).
bool BuiltInMode(uint32_t id, bool inGame);
}  // namespace BuiltInWindowId

// One uploaded skin texture (texels).
struct SkinTexture {
  uint16_t height = 0;
  uint16_t width = 0;
  GLuint name = 0;
};

class InterfaceRoot {
 public:
  // The least number of settings a root holds, whatever the skin declares (the client uses
  // numbers up to 520).
  static constexpr size_t kMinimumSettingCount = 521;
  static constexpr size_t kMaxTextLength = 65535;
  static constexpr size_t kMaxHintLength = 511;

  // (drawable width, height, skin file, left, top, scale). Builds an empty screen: the root
  // window only, no script; `BuildFromSkin` fills it.
  InterfaceRoot(int32_t width, int32_t height, std::string skinFile, int32_t x, int32_t y, float scale,
                size_t skinSettingCount = 0);
  // Saves persistent values still waiting to be written; stops and releases the skin's sounds
  // and music, deletes its textures, fonts, built-in windows and camera render targets.
  ~InterfaceRoot();

  // The live root: the constructor's steps over the skin file (needs a current GL context).
  // Null with the text to report ("Could not load skin file %s.", the reader's text for a
  // broken file, or "Could not load font %s."); the caller reports it under "Error loading
  // skin file" and ends with status 1. `sounds` may be null (no sound), `store` may be null.
  // In a game the skin's sounds take the ids from `firstSoundId` on, after the game's own
  // sounds (1 + the unit model set's sound count); outside a game they start at 1.
  static std::unique_ptr<InterfaceRoot> Create(int32_t width, int32_t height, const std::string& skinFile, int32_t x,
                                               int32_t y, float scale, Configuration* store,
                                               sound::SoundSystem* soundSystem, bool withGame, std::string& error,
                                               const std::function<void(float)>& progress = {},
                                               uint16_t firstSoundId = 1);
  // The same over a skin already read (named `skinFile` in the root).
  static std::unique_ptr<InterfaceRoot> CreateFromSkin(int32_t width, int32_t height, const std::string& skinFile,
                                                       const ::SkinFile& skin, int32_t x, int32_t y, float scale,
                                                       Configuration* store, sound::SoundSystem* soundSystem,
                                                       bool withGame, std::string& error,
                                                       const std::function<void(float)>& progress = {},
                                                       uint16_t firstSoundId = 1);
  // The GL part of building from a read skin: textures, sounds and music, fonts, the 2D
  // cameras, the built-in windows of the mode and the frame timing. False with the font text.
  bool BuildGraphics(const ::SkinFile& skin, std::string& error, const std::function<void(float)>& progress = {});
  // The skin's parameters of the unit lists, the time line (0 read as 1) and unit messages.
  uint16_t unitListFirst = 0;
  int8_t unitListSecond = 0;
  uint16_t timelineFirst = 1;
  uint16_t timelineSecond = 1;
  SkinColour timelineColour{255, 255, 255, 255};
  uint16_t messageCapacity = 0;
  // Camera set-up: perspective game camera and the default fixed-function state.
  void ResetGameCamera();
  // Maximum camera height; 0 without a game.
  float maxCameraHeight = 0.0f;
  // (level count + 0.4) x level height + max(level height, 20): the ceiling of a game's camera.
  static float MaxCameraHeightFor(uint32_t levelCount, float levelHeight);

  // --- What the world renderer keeps in a game's root.
  // The random point table: its height (the maximum camera height), its reach (the height
  // over the game camera's half-angle tangent), the screen's scale (larger side / 800) and
  // 131,072 points, each coordinate a 15-bit value of the client's generator times reach /
  // 32768 (x, z) or height / 32768 (y).
  struct RandomPointTable {
    static constexpr size_t kPoints = 131072;
    float height = 0.0f;
    float reach = 0.0f;
    float scale = 1.0f;
    std::vector<std::array<float, 3>> points;
  };
  RandomPointTable randomPoints;
  void BuildRandomPointTable(uint32_t seed = 1);
  Camera shadowCamera;
  // The screen's copy (RGBA8, nearest filtering): the after-image's stored picture.
  GLuint screenCopyTexture = 0;
  // The world's render targets (needs a current context): with `shadowMapSize` > 0 the shadow
  // camera's depth target, a square of that side whose box spans the map's extent and its
  // height range; the game camera's depth and colour targets; the screen copy texture.
  void CreateWorldRenderTargets(int32_t shadowMapSize, int32_t sampleCount, float mapWidth, float mapHeight,
                                float mapTop, float heightScale);
  // Releases what CreateWorldRenderTargets made and empties the random point table.
  void ReleaseWorldRenderTargets();

  // --- Built-in windows
  // The object for a built-in id, or null (unknown id, or not built in this mode).
  UI_BuiltInWindowBase* GetBuiltInWindow(uint32_t id) const;
  // Installs the object for an id of the mode (the classes' own code builds them); false
  // (and the object dropped) for an id that the mode has no window for.
  bool SetBuiltInWindow(uint32_t id, std::unique_ptr<UI_BuiltInWindowBase> window);

  // --- Drawing
  // Draws the window table in design units (textures, animations, built-in windows, texts).
  void DrawWindows(uint32_t nowMs);
  // The GL name of a skin texture; 0 beyond the table.
  GLuint TextureName(size_t index) const { return index < textures_.size() ? textures_[index].name : 0; }
  const std::vector<SkinTexture>& Textures() const { return textures_; }
  size_t FontCount() const { return fonts_.size(); }
  const render::Font* FontAt(size_t index) const { return index < fonts_.size() ? &fonts_[index] : nullptr; }
  float TextScale() const { return textScale_; }
  bool GraphicsBuilt() const { return graphicsBuilt_; }
  const SkinColour& WindowTextColour() const { return windowTextColour_; }
  const SkinColour& SecondWindowTextColour() const { return secondWindowTextColour_; }
  // The skin's third colour (the panel text colour): list bars and scroll indicators.
  const SkinColour& ThirdColour() const { return panelTextColour_; }
  // The configuration the root persists into (null in tests without one).
  Configuration* Store() const { return store_; }
  // The time DrawWindows was last called with (the console's caret blinks on it).
  uint32_t drawNowMs = 0;
  uint16_t SkinSoundCount() const { return skinSoundCount_; }
  bool SkinMusicPresent() const { return musicPresent_; }
  // Set by whoever starts the skin's music on the music channel; the destructor stops it.
  bool musicPlaying = false;
  Camera screenCamera;
  Camera designCamera;
  InterfaceRoot(const InterfaceRoot&) = delete;
  InterfaceRoot& operator=(const InterfaceRoot&) = delete;

  // The GL-free part of building from a skin: design size, window table and parents, settings
  // table with start values and definitions (persistent ones from `store`, which may be null),
  // the script and the key tables. `store` must outlive the root.
  void BuildFromSkin(const SkinFile& skin, Configuration* store);
  // Reads the root's skin file and builds from it; false with the reader's text (the root is
  // then left as it was).
  bool BuildFromSkinFile(Configuration* store, std::string& error);

  const std::string& SkinFile() const { return skinFile_; }
  int32_t ScreenWidth() const { return screenWidth_; }
  int32_t ScreenHeight() const { return screenHeight_; }
  int32_t ViewportX() const { return viewportX_; }
  int32_t ViewportY() const { return viewportY_; }
  float Scale() const { return scale_; }
  int32_t DesignWidth() const { return designWidth_; }
  int32_t DesignHeight() const { return designHeight_; }

  // --- Settings
  // The setting of that number, or null beyond the table.
  Setting* SettingAt(size_t index);
  size_t SettingCount() const { return settings_.size(); }
  // Setting index truth value; false beyond the table.
  bool SettingBool(size_t index) const;
  bool IsNamed(size_t index) const { return index < named_.size() && named_[index]; }
  bool IsPersistent(size_t index) const { return index < persistent_.size() && persistent_[index]; }

  // Setters: an unchanged value does nothing; otherwise store, mark the settings as changed
  // and, for a persistent setting, put its text into the configuration store (saved once per
  // script run, see SavePersistentSettings). Numbers beyond the table take no write.
  void SetSettingString(size_t index, std::string_view text);
  // Frees a text value and makes the setting integer 0; marks nothing, persists nothing.
  void SetSettingNull(size_t index);
  void SetSettingFloat(size_t index, float value);
  void SetSettingBool(size_t index, uint8_t value);
  void SetSettingInt(size_t index, int32_t value);
  void SetNamedSettingString(std::string_view name, std::string_view text);
  // A copy of the first named setting's text (a number is converted in place), or none.
  std::optional<std::string> GetNamedSettingString(std::string_view name);
  // Writes configuration.ini when a persistent value changed since the last save. Called after
  // every script run and by the destructor; callers also call it before a transition or quit.
  void SavePersistentSettings();
  // A configuration key the client keeps beside the skin's settings (the profile in use):
  // written by the same save, so that a file that cannot be written is said the same way.
  void StoreConfigurationValue(std::string_view key, std::string_view value);
  bool settingsChanged = false;

  // --- Windows
  size_t WindowCount() const { return windows_.size(); }
  WindowRecord& Window(size_t index) { return windows_[index]; }
  const WindowRecord& Window(size_t index) const { return windows_[index]; }
  // Absolute rectangle in design units; an index beyond the table gives an empty rectangle.
  WindowRect GetWindowRect(size_t index) const;
  // Index of the last window whose rectangle strictly holds the mouse, 0 when none.
  uint16_t HitTestWindows() const;

  // --- Sprite animations of the skin
  // The frame of animation `index` shown `elapsedMs` after its start (modulo the period when
  // looping): the last frame whose start lies before that time, frame 0 when none. Null when
  // the animation has no frames or the frame's texture lies beyond the skin's texture table.
  const SkinSpriteFrame* AnimationFrame(size_t index, uint32_t elapsedMs, bool looping) const;
  // The animation's period in ms (0 beyond the table).
  uint32_t AnimationPeriod(size_t index) const {
    return index < animationPeriods_.size() ? animationPeriods_[index] : 0;
  }

  // --- Script
  // Timed statements, then (when a setting changed) the script run and the settings reactions.
  void ApplySettingChanges(uint32_t nowMs);
  const std::vector<uint8_t>& Script() const { return script_; }
  const std::string& HintText() const { return hintText_; }
  void SetHintText(std::string_view text);

  // --- Game state the script reads (set by the game and command code).
  bool inGame = false;
  bool targeting = false;
  int32_t pendingCommandKind = 0;
  // Player names of the world state (64-character fields); empty without a game.
  std::vector<std::array<char, 64>> playerNames;
  sound::SoundSystem* sounds = nullptr;
  uint16_t firstSkinSoundId = 1;
  // The mouse capture mode: 0 none, 1 a press that only ends a targeting, 2 orbit by mouse,
  // 3 pan by mouse.
  int32_t captureMode = 0;
  // The command modifier flags mirrored from settings 135 and 136.
  std::array<bool, 2> commandModifiers{};
  // The camera's target angles in degrees (the orbit mode starts from them).
  float targetPitch = 52.0f;
  float targetHeading = 0.0f;
  // What the built-in reactions act on besides the root (the screen's owner fills it).
  ReactionLinks reactionLinks;
  // The built-in list window the list settings 224-227 act on (chosen by 232-239; 0: none).
  uint32_t activeList = 0;

  // --- What the frame calls.
  // Per-frame camera step; without a game only the sound streams are refilled.
  void UpdateCamera();
  // Rebuilds the command buttons from the selection and sets the selection-size settings
  // (264-266). The frame calls it once after its world updates.
  void UpdateCommandButtons() {
    Note("UpdateCommandButtons");
    RebuildCommandButtons();
  }

  // --- What the window procedure calls.
  void UpdateMousePosition(int32_t x, int32_t y);
  void OnMouseMove();
  void OnLeftButtonDown(bool doubleClick);
  void OnLeftButtonUp();
  void OnRightButtonDown();
  void OnRightButtonUp();
  void OnMiddleButtonDown();
  void OnMiddleButtonUp();
  void OnMouseWheel(float notches);
  // The window lost the keyboard focus: a button still held there may go up where this window
  // never hears of it (the platform gives the pointer up with the focus), so every press ends
  // now without acting. A drag box vanishes unselected, a minimap or editor drag stops, and
  // the release that may still come only pulses, as a release without a press does.
  void EndPressesOnFocusLoss();
  // Presses the first available command button whose hot key is `key` and whose Shift flag
  // (flag bit 0) equals `shift`; true when one was pressed. Called on key-down only.
  bool PressCommandHotkey(bool shift, uint8_t key);
  // --- Game view: the camera (GameViewCamera.cpp) and the mouse actions (GameViewMouse.cpp).
  // What the game view reads besides the game (reactionLinks.game); not owned, null without.
  const GameMap* gameMap = nullptr;
  world::UnitTable* unitTable = nullptr;
  // True with a game, its map and its unit table.
  bool HasGameView() const;
  // Looks at a unit's outermost carrier from distance 5 (nothing unless in use and visible).
  void LookAtUnit(uint16_t unit);
  // Aims the target at a world point from above by `distance`; the target never goes lower.
  void LookAt(float x, float height, float y, float distance);
  // Looks at a map cell from distance 5; a cell off the map or a level under the ground does
  // nothing.
  void LookAtCell(int32_t x, int32_t y, int32_t level);
  // Applies a pose to the game camera, clamped between the ground and the ceiling, the pitch
  // bounds and (setting 114) over the map; publishes it in settings 121-125 and moves the
  // listener. A pose that is not finite is refused: the last good pose stays and becomes the
  // target.
  void SetCameraPose(float x, float height, float y, float pitch, float heading);
  // The start position: 30 above the cell's ground, looking at it; the applied pose becomes
  // the home position and the target.
  void PlaceCameraAtStart(int32_t x, int32_t y, int32_t level);
  // Settings 112 and 113 as floats, non-finite ones 40 and 80, within 1..89 and ordered.
  void PitchBounds(float& low, float& high) const;
  // `CameraRotationSpeed` of the configuration (70 without one), degrees per second.
  float CameraRotationSpeed() const;
  // One zoom step of the target (the wheel and reactions 128/129).
  void ZoomTarget(float amount, bool towardCursor);
  // The reactions' camera requests: 101 reset, 115 look at the cell in 118/117/116, 120 the
  // pose in 121-125.
  void ResetCameraTarget();
  void MoveCameraToSettingsCell();
  void SetCameraFromSettings();
  // Game-view mouse actions; unit 0 is none. A left press off the map (`onMap` false) gives
  // a pending command no cell as its target.
  void GameViewLeftButtonDown(uint16_t unit, bool onMap = true);
  void GameViewLeftButtonUp(uint16_t unit);
  void GameViewRightButtonDown(uint16_t unit);
  // In use, visible, not a player slot; else 0.
  uint16_t UsableUnit(uint16_t unit) const;
  // Type flag 0x10, or a flagged state whose progress is below 1.
  bool HasLowSelectionPriority(uint16_t unit) const;
  float targetX = 0.0f, targetHeight = 0.0f, targetY = 0.0f;
  std::array<float, 3> homePosition{};
  int32_t hoveredCellX = 0, hoveredCellY = 0, hoveredLevel = 0;
  int32_t orderCellX = 0, orderCellY = 0, orderLevel = 0;
  bool orderMarkerShown = false;
  uint32_t orderMarkerStartMs = 0;  // sprite animation 9
  // The units the marked order went to (the selection when it was given).
  std::vector<uint16_t> orderMarkerUnits;
  // Shows the order marker for an order to the selection, its animation from now.
  void ShowOrderMarker();
  // Whether the order marker is drawn this frame: it goes with the units it was given to, once
  // none of them is in the game any more.
  bool OrderMarkerStands();
  uint16_t lastClickedUnit = 0;
  bool mouseOverGameView = false;
  // The last hover's ray met a cell of the map. Over the sky beyond the map's edge it meets
  // none, and the hovered cell stays where the mouse last met the map.
  bool hoverOnMap = true;
  // The hovered cell stands under the mouse: the last hover reached the game view and met the
  // map, and no skin window lies over the mouse now. A plain window leaves mouseOverGameView
  // and the hovered cell as the game view last had them, so the cursor cell, the brush preview
  // and the editor's brush ask this.
  bool HoveredCellUnderMouse() const { return mouseOverGameView && hoverOnMap && OverGameView(); }
  int32_t captureModeAtLeftPress = 0;
  int32_t captureModeAtRightPress = 0;
  // Milliseconds for the order marker; the monotonic clock when empty.
  std::function<uint32_t()> clock;
  uint16_t OrderUnit() const { return orderUnit_; }
  // Enters or leaves a mouse-look mode (capture mode := mode afterwards): mode 3 puts the
  // cursor at the screen centre, mode 2 where the target angles map to, any other mode back
  // at the stored mouse position.
  void WarpMouse(int32_t mode);
  // After the cost check: one command of kind 5 with the time for every selected unit and
  // one more for a focused unit (a unit id), then the queue is sent.
  void SendTimeCommand(uint32_t time);
  // True when the game shown is a replay, whose engine takes no command of its watcher: the
  // replay's note (SettingIndex::kReplayNote) then says so, and the caller sends nothing.
  bool RefusedInAReplay();
  // True when the engine would take no time jump, view speed or time mark of the local player
  // now: it took the player out of the game (its side fell, or it resigned) and drops the
  // player's batches, or the link to the game's engine is lost. The console says which, and
  // the caller sends nothing.
  bool RefusedTimeTravel() const;
  static constexpr const char* kOutOfTheGameText =
      "You are out of the game: the engine takes no more time jumps or speed changes from you";
  static constexpr const char* kNoEngineLinkText =
      "No link to the game's engine: time jumps and speed changes reach nothing";
  // Pause, resume and the speed buttons without the engine: each names what was refused.
  static constexpr const char* kPauseNoEngineLinkText = "No link to the game's engine: the game cannot be paused";
  static constexpr const char* kResumeNoEngineLinkText = "No link to the game's engine: the game cannot be resumed";
  static constexpr const char* kSpeedNoEngineLinkText =
      "No link to the game's engine: the game speed cannot be changed";
  // The engine changes the game's speed only in a replay, a game of one player or a game
  // with one human player: in a game of several human players (the engine's player
  // information gives each of them a time) the speed is the same for all and stays.
  bool GameSpeedFixed() const;
  static constexpr const char* kGameSpeedFixedText =
      "The game speed cannot be changed in a game of several players: it is the same for all of them";
  // True when the engine would take no order of the local player now (a unit's order, a
  // command button, an alliance change): for the same two reasons. The console says which,
  // one line for each order given, and the caller sends nothing.
  bool RefusedOrder() const;
  static constexpr const char* kOrdersOutOfTheGameText =
      "You are out of the game: the engine takes no more orders from you";
  static constexpr const char* kOrdersNoEngineLinkText = "No link to the game's engine: orders reach nothing";
  // Whether RefusedTimeTravel would refuse, without a word.
  bool TimeTravelClosed() const;
  // The console's reason RefusedTimeTravel would give, or null.
  const char* TimeTravelRefusal() const;
  // The engine takes no jump away from the present while its jump cooldown runs (the player
  // block's first flag clear, the time line's cursors grey). A jump asked for then still goes,
  // since the flag may be a message behind, and the console says why the view is likely to stay.
  static constexpr const char* kJumpCooldownText =
      "The jump cooldown still runs: no time jump is taken while the time line's cursors are grey";
  void SayWhenTheCooldownRuns() const;
  // Where WarpMouse puts the cursor (drawable pixels); the main window's cursor by default.
  std::function<void(int32_t, int32_t)> setCursorPosition;
  // One command of kind 6 (flag) or 7 with the function-key number, then the queue is sent.
  void SendFunctionKeyCommand(int32_t number, bool flag);
  // --- Command buttons (in game; none in the main menu).
  // What the commands read of the game; the program fills it when it builds the root over a
  // game. Not owned; null members read as nothing (no units, no types, no map).
  struct CommandLinks {
    const world::UnitTable* units = nullptr;
    const UnitModelSet* models = nullptr;
    const MapGrid* grid = nullptr;
    const ScenarioSettings* scenario = nullptr;
    const ClientGame* game = nullptr;  // the frame clock
  };
  CommandLinks commandLinks;
  // Replaces the world the commands read (tests); null: the one over `commandLinks`.
  const commands::CommandWorld* commandWorld = nullptr;
  commands::CommandSet commandSet;
  int32_t pendingCommandButton = 0;
  uint16_t pendingCommandParameter = 0;
  int32_t hoveredCommandButton = -1;
  // The hovered command's range over the selected units (its level minimum), set each frame
  // by the unit panels; 255: none.
  int32_t hoveredCommandRange = 255;
  // The hovered button's information; `updateHoveredCommandInfo` (set by the unit panels)
  // refreshes it once a frame in a game, before the script runs.
  commands::HoveredCommandInfo hoveredCommand;
  std::function<void()> updateHoveredCommandInfo;
  // Reads the command file image: one button per script-list entry (its icon, the entry less
  // its last four characters, resolved against `iconFolder` and uploaded when `uploadIcons`)
  // and the type tables for `typeCount` types. False with `error` (no buttons then).
  bool LoadCommandFile(std::span<const uint8_t> bytes, const std::string& iconFolder, uint32_t typeCount,
                       bool uploadIcons, std::string& error);
  bool LoadCommandFilePath(const std::string& path, const std::string& iconFolder, uint32_t typeCount,
                           bool uploadIcons, std::string& error);
  // Deletes the icon textures and forgets buttons and tables.
  void ReleaseCommandButtons();
  // Every slot's key code from its key name ("$name": the named setting's text).
  void ResolveCommandHotkeys();
  // One press: a page button sets the command page; kinds 0 and 1 issue at once; any other
  // kind starts targeting.
  void PressCommandButton(uint32_t button);
  // One record per selected unit whose type offers the button's command, then the queue is
  // sent. Nothing when setting 47 is on or the cost check fails.
  void IssueCommand(uint32_t button, uint32_t target, bool hasTarget, bool keepLevel);
  // Issues the first available button whose kind mask has bit `kindBit` (0-15) with the
  // target: the game view's right click (kind bits 5-8), the time line (9), the minimap (6).
  // False when no button offers it (nothing sent).
  bool IssueCommandByKind(uint32_t kindBit, uint32_t target, bool keepLevel);
  // The tick by which the hovered (or pending position) command would be done.
  uint32_t EstimateCommandTime() const;
  int64_t UnitQueuedOrdersTime(uint16_t unit, int32_t& x, int32_t& y) const;
  // Whether the engine will pay for `commands` unit commands given at `time` (-1: the viewed
  // tick): as the engine does, each costs energy maximum x time-lag factor (rounded to a
  // float) and is paid from what the ones before it left, and one whose cost is not below the
  // energy left is refused. At or after the present commands are free.
  bool CommandCostAllowed(size_t commands, double time = -1.0) const;
  bool CommandCostAllowed() const { return CommandCostAllowed(SelectionCopy().size()); }
  // What the console says when a command is refused for its cost.
  static constexpr const char* kNotEnoughEnergy = "Not enough energy for this command";
  void RefusedForEnergy() const;
  // True when an order of the game view would not go out: a replay's (its note says so), one
  // RefusedOrder refuses, or one the viewed player's energy cannot pay for (the console says
  // so). The caller then
  // shows no order marker, which would stand for an order the engine was given.
  bool OrderHeldBack();
  // One textured quad (x, y) to (x + size, y + size) showing the icon's state.
  void DrawCommandButton(uint32_t button, float x, float y, float size, bool hovered);
  // The horizontal texture range DrawCommandButton shows for the button's state.
  std::array<float, 2> CommandIconRange(uint32_t button, bool hovered) const;

  // The console input line: the hint text, edited by the typing rules of the console.
  void ConsoleTypeCharacter(uint8_t character);
  void ConsoleDeleteLastCharacter();
  const std::string& ConsoleInputLine() const { return hintText_; }

  Camera gameCamera;
  std::array<KeyBindingTable, 3> keyTables{};  // press, release, hold
  static constexpr size_t kPressTable = 0, kReleaseTable = 1, kHoldTable = 2;
  std::array<uint8_t, 256> keyDown{};
  bool pointerChanged = false;
  int32_t mouseX = 0;  // drawable pixels
  int32_t mouseY = 0;
  int32_t pressX = 0;  // where the left button went down (drag start)
  int32_t pressY = 0;
  int32_t dragThreshold = 4;
  bool pressActive = false;
  bool leftButtonDown = false;
  bool rightButtonDown = false;
  bool doubleClick = false;
  LocalPlayerState* localPlayer = nullptr;
  // The level editor's state while the editor runs (the program's); null outside it. The
  // game view's buttons then paint and sample instead of selecting and ordering.
  LevelEditorState* levelEditor = nullptr;

  // Frame limiter: last frame time (ms), smoothed frame rate, sleep counter.
  uint32_t lastFrameMs = 0;
  double smoothedFrameRate = 30.0;  // a new screen starts from 30 frames per second
  uint32_t sleepCounter = 0;

  // Receives the name (and arguments) of every handler call; tests follow input with it.
  std::function<void(const std::string&)> observer;

 private:
  class ScriptRun;

  class GameCommandWorld;
  const commands::CommandWorld& CommandWorldNow() const;
  void RebuildCommandButtons();
  std::vector<uint16_t> SelectionCopy() const;
  std::unique_ptr<commands::CommandWorld> gameCommandWorld_;

  void Note(const std::string& call) const {
    if (observer) observer(call);
  }
  // Puts a persistent setting's new text into the store when it differs from the stored one.
  void Persist(size_t index, std::string_view text);
  // Mouse position in design units (screen sizes below 1 count as 1).
  double DesignMouseX() const;
  double DesignMouseY() const;
  // OnMouseMove's work (UpdateMousePosition runs it without reporting a handler call).
  void MouseMoved();
  // Capture modes 3 (pan) and 2 (orbit): the move steers the target, the cursor is put back.
  void MouseLookMoved(int32_t x, int32_t y);
  // A double click's group: the units of u's type in view, or under u's top commander.
  void SelectAlike(uint16_t u);
  // The wheel over the game view: a zoom step, or with setting 132 a step of the hovered level.
  void GameViewWheel(float notches);
  // OnMouseMove's game-view steps (hover pick, hovered cell, hover settings).
  void GameViewHover();
  // The camera's steps 2-9 of UpdateCamera.
  void StepGameCamera();
  // Where the mouse ray meets the plane y = h with the camera placed at (x, height, y); false
  // for a ray parallel to it.
  bool MouseRayAtHeight(float x, float height, float y, double h, double& px, double& py);
  // Ground under a point: the larger of 0 and the terrain there (0 off the map).
  float GroundUnder(double x, double y) const;
  float OneLevel() const;
  uint32_t NowMs() const;
  // Moves a pick ray's start to where it enters the map's box (a no-op when already inside).
  void StartInsideMapBox(std::array<double, 3>& start, const std::array<double, 3>& end) const;
  // The unit standing on the hovered cell, 0 when none.
  uint16_t UnitOnHoveredCell() const;
  // Marks changed and sets a pulse setting true.
  void Pulse(size_t index);
  void RunTimedStatements(uint32_t nowMs);
  void RunScript(uint32_t nowMs);
  // The reactions' first steps: pulses cleared, 27-30 set, game requests dropped outside a game.
  void RunSettingsReactionsStart();
  // The built-in window under the mouse (w := HitTestWindows), or null; `plain` tells a plain
  // skin window from the game view when there is none.
  UI_BuiltInWindowBase* BuiltInUnderMouse(bool& plain) const;
  // Kind and first operand byte of a window's definition; false without one.
  bool DefinitionKind(size_t window, uint8_t& kind, uint8_t& id) const;
  void DrawWindow(size_t index, uint32_t nowMs);
  void ReleaseGraphics();
  bool CommandKindAwaited(int32_t first, int32_t last) const {
    return targeting && pendingCommandKind >= first && pendingCommandKind <= last;
  }
  // Routing: true when the window under the mouse is the game view (none, or built-in id 1).
  bool OverGameView() const;

  int32_t screenWidth_;
  int32_t screenHeight_;
  std::string skinFile_;
  int32_t viewportX_;
  int32_t viewportY_;
  float scale_;
  int32_t designWidth_ = 0;
  int32_t designHeight_ = 0;
  std::vector<Setting> settings_;
  std::vector<uint8_t> named_;
  std::vector<uint8_t> persistent_;
  std::vector<WindowRecord> windows_;
  std::vector<uint8_t> script_;
  std::array<std::vector<SkinSpriteFrame>, SkinFile::kAnimationCount> animationFrames_;
  std::array<uint32_t, SkinFile::kAnimationCount> animationPeriods_{};
  size_t textureCount_ = 0;
  std::string hintText_;
  Configuration* store_ = nullptr;
  bool storeDirty_ = false;
  bool storeUnwritable_ = false;  // the last save of the settings failed (and was said)

  // Live part.
  std::array<std::unique_ptr<UI_BuiltInWindowBase>, BuiltInWindowId::kLimit> builtIn_{};
  std::vector<SkinTexture> textures_;
  std::vector<render::Font> fonts_;
  float textScale_ = 1.0f;
  SkinColour windowTextColour_{255, 255, 255, 255};
  SkinColour secondWindowTextColour_{255, 255, 255, 255};
  SkinColour panelTextColour_{255, 255, 255, 255};
  uint16_t skinSoundCount_ = 0;
  bool musicPresent_ = false;
  bool musicLoaded_ = false;
  bool graphicsBuilt_ = false;
  uint16_t orderUnit_ = 0;
};
