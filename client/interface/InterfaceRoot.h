// The interface root: the one object that holds the current screen's interface. This is its
// first form: the screen it was built for, its settings, the key tables and key state, the
// mouse position and the frame limiter's fields. Skins, windows, the script and routing come
// with the interface root's own issue; until then the input handlers only count as calls
// (which tests can follow).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interface/Setting.h"
#include "render/Camera.h"

class LocalPlayerState;

// For each of the 256 game key codes, four setting numbers (0 = none) that a key sets.
using KeyBindingTable = std::array<std::array<uint16_t, 4>, 256>;

// Setting numbers the window procedure uses.
namespace SettingIndex {
inline constexpr uint16_t kCommandPage = 31;
inline constexpr uint16_t kRecallOutermost = 133;
inline constexpr uint16_t kRecallAdd = 134;
inline constexpr uint16_t kStoreGroup = 137;
inline constexpr uint16_t kKeyCapture = 144;
inline constexpr uint16_t kConsoleHasKeyboard = 145;
inline constexpr uint16_t kEngineLaunchError = 211;
}  // namespace SettingIndex

class InterfaceRoot {
 public:
  // The least number of settings a root holds, whatever the skin declares.
  static constexpr size_t kMinimumSettingCount = 521;

  // (drawable width, height, skin file, left, top, scale).
  InterfaceRoot(int32_t width, int32_t height, std::string skinFile, int32_t x, int32_t y, float scale,
                size_t skinSettingCount = 0);

  const std::string& SkinFile() const { return skinFile_; }
  int32_t ScreenWidth() const { return screenWidth_; }
  int32_t ScreenHeight() const { return screenHeight_; }
  int32_t ViewportX() const { return viewportX_; }
  int32_t ViewportY() const { return viewportY_; }
  float Scale() const { return scale_; }

  // The setting of that number, or null beyond the table.
  Setting* SettingAt(size_t index);
  size_t SettingCount() const { return settings_.size(); }
  // Setting index truth value; false beyond the table.
  bool SettingBool(size_t index) const;
  // Setters of the interface: change the value, mark the settings as changed; an unchanged
  // value does nothing. Indices beyond the table are skipped.
  void SetSettingString(size_t index, const std::string& text);
  void SetSettingBool(size_t index, bool value);
  void SetSettingInt(size_t index, int32_t value);
  bool settingsChanged = false;

  // --- What the frame calls.
  void UpdateCamera() { Note("UpdateCamera"); }
  void UpdateCommandButtons() { Note("UpdateCommandButtons"); }

  // --- What the window procedure calls.
  void UpdateMousePosition(int32_t x, int32_t y);
  void OnMouseMove() { Note("OnMouseMove"); }
  void OnLeftButtonDown(bool doubleClick) { Note(doubleClick ? "OnLeftButtonDown double" : "OnLeftButtonDown"); }
  void OnLeftButtonUp() { Note("OnLeftButtonUp"); }
  void OnRightButtonDown() { Note("OnRightButtonDown"); }
  void OnRightButtonUp() { Note("OnRightButtonUp"); }
  void OnMiddleButtonDown() { Note("OnMiddleButtonDown"); }
  void OnMiddleButtonUp() { Note("OnMiddleButtonUp"); }
  void OnMouseWheel(float notches);
  // Presses the command button bound to the key (shift: the key's release mark); true when
  // one was pressed. No command buttons yet.
  bool PressCommandHotkey(bool shift, uint8_t key);
  void LookAtUnit(uint16_t unit);
  // One command of kind 6 (flag) or 7 with the function-key number, then the queue is sent.
  void SendFunctionKeyCommand(int32_t number, bool flag);
  // The console input line (its window comes with the console's issue).
  void ConsoleTypeCharacter(uint8_t character);
  void ConsoleDeleteLastCharacter();
  const std::string& ConsoleInputLine() const { return consoleInputLine_; }

  Camera gameCamera;
  std::array<KeyBindingTable, 3> keyTables{};  // press, release, hold
  static constexpr size_t kPressTable = 0, kReleaseTable = 1, kHoldTable = 2;
  std::array<uint8_t, 256> keyDown{};
  bool pointerChanged = false;
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  LocalPlayerState* localPlayer = nullptr;

  // Frame limiter: last frame time (ms), smoothed frame rate, sleep counter.
  uint32_t lastFrameMs = 0;
  double smoothedFrameRate = 0.0;
  uint32_t sleepCounter = 0;

  // Receives the name (and arguments) of every handler call; tests follow input with it.
  std::function<void(const std::string&)> observer;

 private:
  void Note(const std::string& call) const {
    if (observer) observer(call);
  }

  int32_t screenWidth_;
  int32_t screenHeight_;
  std::string skinFile_;
  int32_t viewportX_;
  int32_t viewportY_;
  float scale_;
  std::vector<Setting> settings_;
  std::string consoleInputLine_;
};
