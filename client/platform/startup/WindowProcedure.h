// The main window's input dispatch: keyboard, text, mouse and wheel events become calls on
// the interface root, setting changes through the skin's key bindings, and a few game keys.
// Events arrive here as window messages (MainWindowProc turns SDL events into them).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class ClientProgram;

enum class WindowMessage {
  Size,
  Activate,
  SetFocus,
  KillFocus,
  Paint,
  Close,
  KeyDown,
  SysKeyDown,
  KeyUp,
  SysKeyUp,
  Char,
  MouseMove,
  LeftButtonDown,
  LeftButtonDoubleClick,
  LeftButtonUp,
  RightButtonDown,
  RightButtonDoubleClick,
  RightButtonUp,
  MiddleButtonDown,
  MiddleButtonDoubleClick,
  MiddleButtonUp,
  MouseWheel,
};

struct WindowEvent {
  WindowMessage message = WindowMessage::Paint;
  uint32_t virtualKey = 0;  // key messages
  uint8_t character = 0;    // Char: one Windows-1252 byte
  int32_t x = 0;            // mouse messages: client pixels
  int32_t y = 0;
  float wheelNotches = 0.0f;  // MouseWheel: one notch = 1.0, down negative
  bool repeat = false;        // KeyDown: the platform's auto-repeat of a key held down
};

// Windows virtual keys the procedure itself knows.
namespace VirtualKey {
inline constexpr uint32_t kShift = 0x10;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kMenu = 0x12;  // Alt
inline constexpr uint32_t kPause = 0x13;
inline constexpr uint32_t kDigit0 = 0x30;
inline constexpr uint32_t kF1 = 0x70;
inline constexpr uint32_t kF8 = 0x77;
}  // namespace VirtualKey

// What the keyboard layer answers: the game code of a virtual key (0: none), a game code's
// name, and whether a modifier key is held now.
struct KeyServices {
  std::function<uint8_t(uint32_t)> translateVirtualKey;
  std::function<std::string(uint8_t)> keyName;
  std::function<bool(uint32_t)> isKeyHeld;
};

// A mouse button that went up while the window had no focus: the platform gives the pointer
// up with the focus, so the release goes to another window and the platform still believes
// the button held. It then takes the next press of that button for no change, and the click
// would reach the window as its release alone. The watch finds such buttons by comparing what
// the platform believes with what the pointer holds, so that the lost press is given back
// before the release. Masks: bit b - 1 for mouse button b.
struct SwallowedPressWatch {
  uint32_t heldAtFocusLoss = 0;  // believed held when the focus went, not yet seen up
  uint32_t swallowed = 0;        // believed held while the pointer holds it not: next press lost

  bool Watching() const { return heldAtFocusLoss != 0 || swallowed != 0; }
  void FocusLost(uint32_t believedHeld) {
    heldAtFocusLoss |= believedHeld;
  }
  // A look at both while the pointer moves over the window (or comes back to it).
  void PointerSeen(uint32_t believedHeld, uint32_t pointerHeld) {
    heldAtFocusLoss &= believedHeld;
    swallowed &= believedHeld;
    swallowed |= heldAtFocusLoss & ~pointerHeld;
    heldAtFocusLoss &= pointerHeld;
  }
  void PressSeen(uint8_t button) {
    const uint32_t bit = ButtonBit(button);
    heldAtFocusLoss &= ~bit;
    swallowed &= ~bit;
  }
  // On a release: true when its press was the one swallowed (the watch forgets it).
  bool TakeSwallowedPress(uint8_t button) {
    const uint32_t bit = ButtonBit(button);
    const bool lost = (swallowed & bit) != 0;
    heldAtFocusLoss &= ~bit;
    swallowed &= ~bit;
    return lost;
  }
  static uint32_t ButtonBit(uint8_t button) { return button >= 1 && button <= 32 ? 1u << (button - 1) : 0u; }
};

// Dispatches one message. While a request is pending, or without an interface root, every
// message is dropped, except the close request: it always becomes the quit request.
void DispatchWindowEvent(ClientProgram& program, const KeyServices& keys, const WindowEvent& event);
