// Input dispatch of the main window.
//
// Index: the guard and the message table; modifier re-sync; key down; key up.
#include "platform/startup/WindowProcedure.h"

#include "interface/BuiltInReactions.h"
#include "platform/startup/ClientProgram.h"
#include "session/PendingRequest.h"

namespace {

using namespace SettingIndex;

uint8_t Translate(const KeyServices& keys, uint32_t virtualKey) {
  if (virtualKey > 255 || !keys.translateVirtualKey) return 0;
  return keys.translateVirtualKey(virtualKey);
}

// Sets every bound setting of a key's four entries; numbers beyond the table are skipped by
// the root's setter.
void SetBoundSettings(InterfaceRoot& root, size_t table, uint8_t code, bool value) {
  for (uint16_t index : root.keyTables[table][code])
    if (index != 0) root.SetSettingBool(index, value);
}

void KeyDown(ClientProgram& program, const KeyServices& keys, uint32_t virtualKey);
void KeyUp(ClientProgram& program, const KeyServices& keys, uint32_t virtualKey);

// Modifier presses and releases that happened while another window had the focus are
// replayed through the key handlers.
void ResyncModifiers(ClientProgram& program, const KeyServices& keys) {
  if (!keys.isKeyHeld) return;
  for (uint32_t virtualKey : {VirtualKey::kControl, VirtualKey::kShift, VirtualKey::kMenu}) {
    if (!program.root) return;
    const bool held = keys.isKeyHeld(virtualKey);
    const uint8_t code = Translate(keys, virtualKey);
    const bool marked = program.root->keyDown[code] != 0;
    if (held && !marked)
      KeyDown(program, keys, virtualKey);
    else if (!held && marked)
      KeyUp(program, keys, virtualKey);
  }
}

void GameKeys(ClientProgram& program, uint32_t virtualKey) {
  if (!program.game || !program.root) return;
  InterfaceRoot& root = *program.root;
  LocalPlayerState& player = program.game->LocalPlayer();
  if (virtualKey == VirtualKey::kPause) {
    // An empty selection focuses nothing: unit 0, never a stale entry of the list.
    PlayerCommand& command = player.AddCommand(4, 0, 0);
    command.value = player.FirstSelectedUnit();
    player.SendQueuedCommands();
  } else if (virtualKey >= VirtualKey::kDigit0 && virtualKey <= VirtualKey::kDigit0 + 9) {
    if (root.SettingBool(kConsoleHasKeyboard)) return;
    const int32_t group = static_cast<int32_t>(virtualKey - VirtualKey::kDigit0);
    if (root.SettingBool(kStoreGroup)) {
      player.StoreControlGroup(group);
    } else {
      // True when the selection already was the group: then the view goes to it.
      if (player.RecallControlGroup(group, root.SettingBool(kHierarchyMode), root.SettingBool(kAdditiveSelection)))
        root.LookAtUnit(player.FirstSelectedUnit());
      root.UpdateCommandButtons();
      root.SetSettingInt(kCommandPage, 0);
    }
  } else if (virtualKey >= VirtualKey::kF1 && virtualKey <= VirtualKey::kF8) {
    root.SendFunctionKeyCommand(static_cast<int32_t>(virtualKey - VirtualKey::kF1), root.SettingBool(kStoreGroup));
  }
}

void KeyDown(ClientProgram& program, const KeyServices& keys, uint32_t virtualKey) {
  InterfaceRoot& root = *program.root;
  const uint8_t code = Translate(keys, virtualKey);
  if (code != 0) {
    if (!root.SettingBool(kKeyCapture) && keys.keyName) root.SetSettingString(kKeyCapture, keys.keyName(code));
    const bool console = root.SettingBool(kConsoleHasKeyboard);
    if (!console) {
      if (root.keyDown[code]) return;  // auto-repeat does nothing
      root.keyDown[code] = 1;
    }
    SetBoundSettings(root, InterfaceRoot::kPressTable, code, true);
    // A key typed into the console holds nothing: a held setting would outlive the typing
    // (Shift of a capital left additive selection on, an arrow the camera moving).
    if (!console) SetBoundSettings(root, InterfaceRoot::kHoldTable, code, true);
    root.pointerChanged = true;
    root.OnMouseMove();
    if (!console) {
      const bool shiftDown = root.keyDown[Translate(keys, VirtualKey::kShift)] != 0;
      if (root.PressCommandHotkey(shiftDown, code)) return;
    }
  }
  GameKeys(program, virtualKey);
}

void KeyUp(ClientProgram& program, const KeyServices& keys, uint32_t virtualKey) {
  InterfaceRoot& root = *program.root;
  const uint8_t code = Translate(keys, virtualKey);
  root.keyDown[code] = 0;
  // Code 0 (F1-F8 and unknown keys) has no bindings of its own.
  if (code == 0) return;
  // A key let go while the console has the keyboard fires nothing, yet what it held before
  // the console opened ends with it.
  if (root.SettingBool(kConsoleHasKeyboard)) {
    SetBoundSettings(root, InterfaceRoot::kHoldTable, code, false);
    return;
  }
  SetBoundSettings(root, InterfaceRoot::kReleaseTable, code, true);
  SetBoundSettings(root, InterfaceRoot::kHoldTable, code, false);
  root.pointerChanged = true;
  root.OnMouseMove();
}

}  // namespace

void DispatchWindowEvent(ClientProgram& program, const KeyServices& keys, const WindowEvent& event) {
  // The close box is Quit: the host of a network game that others still play is asked once
  // first, as Quit asks, and the close box again leaves. Over another pending request it is
  // the quit request at once: a desktop force-kills a window that ignores it, which would
  // skip the orderly shut-down.
  if (event.message == WindowMessage::Close) {
    if (PendingRequest == RequestCode::kNone && program.root)
      BuiltInReactions::Quit(*program.root);
    else
      PendingRequest = RequestCode::kQuit;
    return;
  }
  if (PendingRequest != RequestCode::kNone || !program.root) return;
  InterfaceRoot& root = *program.root;
  switch (event.message) {
    case WindowMessage::Activate:
      ResyncModifiers(program, keys);
      break;
    case WindowMessage::KillFocus:
      root.EndPressesOnFocusLoss();
      break;
    case WindowMessage::KeyDown:
    case WindowMessage::SysKeyDown:
      // A key held down presses once. Its repeats press nothing, also where the key-down table
      // cannot tell them: a key that went down before this screen was built (Esc held from the
      // game into the menu would quit there), or while an input line had the keyboard (Esc or
      // Enter held would close the line and press again in the game or menu behind it), and
      // F1-F8, which have no code. A repeat still types: its character comes by itself.
      if (event.repeat) break;
      KeyDown(program, keys, event.virtualKey);
      break;
    case WindowMessage::KeyUp:
    case WindowMessage::SysKeyUp:
      KeyUp(program, keys, event.virtualKey);
      break;
    case WindowMessage::Char:
      if (!root.SettingBool(kConsoleHasKeyboard)) break;
      if (event.character == 8)
        root.ConsoleDeleteLastCharacter();
      else if (event.character != 27)
        root.ConsoleTypeCharacter(event.character);
      break;
    case WindowMessage::MouseMove:
      root.UpdateMousePosition(event.x, event.y);
      ResyncModifiers(program, keys);
      break;
    case WindowMessage::LeftButtonDown:
    case WindowMessage::LeftButtonDoubleClick:
      root.UpdateMousePosition(event.x, event.y);
      root.OnLeftButtonDown(event.message == WindowMessage::LeftButtonDoubleClick);
      break;
    case WindowMessage::LeftButtonUp:
      root.UpdateMousePosition(event.x, event.y);
      root.OnLeftButtonUp();
      break;
    case WindowMessage::RightButtonDown:
    case WindowMessage::RightButtonDoubleClick:
      root.UpdateMousePosition(event.x, event.y);
      root.OnRightButtonDown();
      break;
    case WindowMessage::RightButtonUp:
      root.UpdateMousePosition(event.x, event.y);
      root.OnRightButtonUp();
      break;
    case WindowMessage::MiddleButtonDown:
    case WindowMessage::MiddleButtonDoubleClick:
      root.UpdateMousePosition(event.x, event.y);
      root.OnMiddleButtonDown();
      break;
    case WindowMessage::MiddleButtonUp:
      root.UpdateMousePosition(event.x, event.y);
      root.OnMiddleButtonUp();
      break;
    case WindowMessage::MouseWheel:
      root.OnMouseWheel(event.wheelNotches);
      break;
    default:  // size, focus and paint: the frame draws and the platform confines the cursor
      break;
  }
}
