// Keys and typed text: SDL's keys become Windows virtual keys, virtual keys become the game's
// one-byte key codes (the codes skins bind), and key names are printed and parsed.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Windows virtual-key codes the client uses.
namespace vk {
inline constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
                     Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23,
                     Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E,
                     Numpad0 = 0x60, Numpad9 = 0x69, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D, Divide = 0x6F,
                     F1 = 0x70, F8 = 0x77, F9 = 0x78, F10 = 0x79, F11 = 0x7A, F12 = 0x7B, NumLock = 0x90,
                     Scroll = 0x91, Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, OemPeriod = 0xBE,
                     Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE;
}  // namespace vk

// Game key code for "no key".
inline constexpr uint8_t kNoKey = 0xFF;

// Virtual key (0-255) to game key code. F1 to F8 give 0 (the window handles them itself),
// keys outside 0-255 give 0 as well; keys without a row are returned unchanged.
uint8_t TranslateVirtualKey(int virtualKey);

// The name of the key-name table's first row with that code; otherwise the code's character,
// upper-cased (ASCII letters only), as a one-character text (empty for code 0).
std::string GetKeyName(uint8_t code);

// The code of the first row named exactly `name`; otherwise its first character upper-cased
// (ASCII only). The empty text gives 0xFF (no key).
uint8_t ParseKeyName(std::string_view name);

// SDL's key as a Windows virtual key: letters by their symbol (by position when the layout
// has no Latin letter there), the digit row and the punctuation keys by their US position,
// the keypad, F1-F12, either side of Shift, Ctrl and Alt. 0 for keys the game does not use.
int VirtualKeyFromSdl(const SDL_Keysym& key);

// The character a key-down types besides text input: 8 (Backspace), 9 (Tab), 13 (Return,
// keypad Enter), 27 (Escape); 0 for every other key. Repeats type again.
uint8_t CharFromKeyDown(const SDL_Keysym& key);

// SDL's UTF-8 text input as Windows-1252 bytes; characters without a Windows-1252 code and
// malformed sequences are dropped.
std::string TextInputToWindows1252(std::string_view utf8);

// A file name read from the disk as interface text (sys::TextFromFileName). A name in UTF-8
// with characters beyond ASCII ("Köln.tsc", as the game writes names) becomes Windows-1252,
// a character without a Windows-1252 code showing as "?"; any other name (earlier builds
// wrote names in Windows-1252 bytes) is kept as it is.
std::string FileNameAsInterfaceText(std::string_view name);

// Whether Shift, Ctrl or Alt (vk::Shift, vk::Control, vk::Menu) is held, from SDL's modifier
// state; for vk::Capital and vk::NumLock whether the lock is on. False for other keys.
bool IsKeyHeld(int virtualKey);

}  // namespace platform
