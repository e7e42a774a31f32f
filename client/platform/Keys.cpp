// Index: TranslateVirtualKey; the key-name table with GetKeyName and ParseKeyName; SDL keys to
// virtual keys; typed characters; Windows-1252 text.
#include "Keys.h"

#include <array>
#include <utility>

#include "sys/Text1252.h"

namespace platform {
namespace {

// Shifts only 'a' to 'z'; digits, punctuation and bytes above 127 come back unchanged, so 'q'
// gives 'Q' and ';' stays ';'.
uint8_t AsciiUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// One row of the name table: the text written in a configuration and the game key code it stands
// for. Most codes have a long name and a two-letter one, long first, so GetKeyName prints the long
// one while ParseKeyName accepts both.
struct KeyName {
  const char* name;
  uint8_t code;
};

// Searched in this order; the first match wins ("en" stands twice: End wins).
constexpr KeyName kKeyNames[] = {
    {"none", 0xFF},   {"no", 0xFF},     {"esc", 0x1B},      {"es", 0x1B},    {"tab", 0x09},  {"tb", 0x09},
    {"backspace", 0x08}, {"bs", 0x08},  {"capslock", 0xFE}, {"ca", 0xFE},    {"numlock", 0xFD}, {"nl", 0xFD},
    {"ctrl", 0xFC},   {"ct", 0xFC},     {"alt", 0xFB},      {"al", 0xFB},    {"shift", 0xFA}, {"sh", 0xFA},
    {"up", 0xEF},     {"down", 0xEE},   {"dn", 0xEE},       {"left", 0xED},  {"lt", 0xED},   {"right", 0xEC},
    {"rt", 0xEC},     {"pgup", 0xEB},   {"pu", 0xEB},       {"pgdown", 0xEA}, {"pd", 0xEA},  {"home", 0xE8},
    {"hm", 0xE8},     {"end", 0xE7},    {"en", 0xE7},       {"insert", 0xE6}, {"in", 0xE6},  {"delete", 0xE5},
    {"de", 0xE5},     {"f9", 0xE4},     {"f10", 0xE3},      {"f11", 0xE2},   {"f12", 0xE1},  {"div", 0xE0},
    {"mult", 0xDF},   {"sub", 0xDE},    {"add", 0xDD},      {"scroll", 0xDC}, {"enter", 0x0D}, {"en", 0x0D},
    {"space", 0x20},  {"sp", 0x20},
};
// Pins the row count at 50, so adding or dropping a row fails the build until this count is
// changed with it.
static_assert(std::size(kKeyNames) == 50);

}  // namespace

// Checks the range first so the default branch's cast back to one byte loses nothing. The numpad
// digits become their ASCII digit, so Numpad5 (0x65) gives '5' (0x35), the same code as the digit
// row's 5.
uint8_t TranslateVirtualKey(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad9) return static_cast<uint8_t>('0' + virtualKey - vk::Numpad0);
  if (virtualKey >= vk::F1 && virtualKey <= vk::F8) return 0;
  switch (virtualKey) {
    case vk::Back: return 0x08;
    case vk::Tab: return 0x09;
    case vk::Return: return 0x0D;
    case vk::Shift: return 0xFA;
    case vk::Control: return 0xFC;
    case vk::Menu: return 0xFB;
    case vk::Capital: return 0xFE;
    case vk::Escape: return 0x1B;
    case vk::Space: return 0x20;
    case vk::Prior: return 0xEA;  // printed "pgdown": skins bind by these codes
    case vk::Next: return 0xEB;   // printed "pgup"
    case vk::End: return 0xE7;
    case vk::Home: return 0xE8;
    case vk::Left: return 0xED;
    case vk::Up: return 0xEF;
    case vk::Right: return 0xEC;
    case vk::Down: return 0xEE;
    case vk::Insert: return 0xE6;
    case vk::Delete: return 0xE5;
    case vk::Multiply: return 0xDF;
    case vk::Add: return 0xDD;
    case vk::Subtract: return 0xDE;
    case vk::Divide: return 0xE0;
    case vk::F9: return 0xE4;
    case vk::F10: return 0xE3;
    case vk::F11: return 0xE2;
    case vk::F12: return 0xE1;
    case vk::NumLock: return 0xFD;
    case vk::Scroll: return 0xDC;
    // The punctuation keys must be mapped here. Otherwise their virtual keys 0xBA to 0xDE would
    // pass through unchanged, and Oem5 (0xDC), Oem6 (0xDD) and Oem7 (0xDE) would equal the codes
    // of scroll, add and sub.
    case vk::Oem1: return ';';
    case vk::OemPlus: return '+';
    case vk::OemComma: return ',';
    case vk::OemMinus: return '-';
    case vk::OemPeriod: return '.';
    case vk::Oem2: return '/';
    case vk::Oem3: return '~';
    case vk::Oem4: return '[';
    case vk::Oem5: return '\\';
    case vk::Oem6: return ']';
    case vk::Oem7: return '\'';
    // Letters and digits already carry their ASCII value as a virtual key, so 'Q' (0x51) stays
    // 0x51; Pause (0x13) also passes through unchanged.
    default: return static_cast<uint8_t>(virtualKey);
  }
}

// Because the scan runs in table order, 0xE7 prints "end", never "en", and 0x0D prints "enter";
// code 0 has no row and gives the empty text.
std::string GetKeyName(uint8_t code) {
  for (const KeyName& row : kKeyNames)
    if (row.code == code) return row.name;
  if (code == 0) return {};
  return std::string(1, static_cast<char>(AsciiUpper(code)));
}

// Matches whole names exactly and case-sensitively, so "en" finds End's row before Enter's and
// gives 0xE7. "Esc" matches no row and gives 'E' from its first byte, and "q" and "quit" both give
// 'Q'.
uint8_t ParseKeyName(std::string_view name) {
  if (name.empty()) return kNoKey;
  for (const KeyName& row : kKeyNames)
    if (name == row.name) return row.code;
  return AsciiUpper(static_cast<uint8_t>(name[0]));
}

// The ranges rely on SDL's scancodes being consecutive: KP_1 gives Numpad0 + 1 = 0x61, KP_9 gives
// 0x69, and F12 gives 0x70 + 11 = 0x7B. The digit 0 and keypad 0 follow 9 in SDL's order, so the
// switch takes them.
int VirtualKeyFromSdl(const SDL_Keysym& key) {
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) return 'A' + (key.sym - SDLK_a);
  SDL_Scancode code = key.scancode;
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return vk::F1 + (code - SDL_SCANCODE_F1);
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) return vk::Numpad0 + 1 + (code - SDL_SCANCODE_KP_1);
  switch (code) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return vk::Numpad0;
    case SDL_SCANCODE_KP_MULTIPLY: return vk::Multiply;
    case SDL_SCANCODE_KP_PLUS: return vk::Add;
    case SDL_SCANCODE_KP_MINUS: return vk::Subtract;
    case SDL_SCANCODE_KP_DIVIDE: return vk::Divide;
    case SDL_SCANCODE_KP_ENTER: return vk::Return;
    case SDL_SCANCODE_RETURN: return vk::Return;
    case SDL_SCANCODE_ESCAPE: return vk::Escape;
    case SDL_SCANCODE_BACKSPACE: return vk::Back;
    case SDL_SCANCODE_TAB: return vk::Tab;
    case SDL_SCANCODE_SPACE: return vk::Space;
    case SDL_SCANCODE_PAGEUP: return vk::Prior;
    case SDL_SCANCODE_PAGEDOWN: return vk::Next;
    case SDL_SCANCODE_END: return vk::End;
    case SDL_SCANCODE_HOME: return vk::Home;
    case SDL_SCANCODE_LEFT: return vk::Left;
    case SDL_SCANCODE_UP: return vk::Up;
    case SDL_SCANCODE_RIGHT: return vk::Right;
    case SDL_SCANCODE_DOWN: return vk::Down;
    case SDL_SCANCODE_INSERT: return vk::Insert;
    case SDL_SCANCODE_DELETE: return vk::Delete;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return vk::Shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return vk::Control;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return vk::Menu;
    case SDL_SCANCODE_PAUSE: return vk::Pause;
    case SDL_SCANCODE_CAPSLOCK: return vk::Capital;
    case SDL_SCANCODE_NUMLOCKCLEAR: return vk::NumLock;
    case SDL_SCANCODE_SCROLLLOCK: return vk::Scroll;
    case SDL_SCANCODE_SEMICOLON: return vk::Oem1;
    case SDL_SCANCODE_EQUALS: return vk::OemPlus;
    case SDL_SCANCODE_COMMA: return vk::OemComma;
    case SDL_SCANCODE_MINUS: return vk::OemMinus;
    case SDL_SCANCODE_PERIOD: return vk::OemPeriod;
    case SDL_SCANCODE_SLASH: return vk::Oem2;
    case SDL_SCANCODE_GRAVE: return vk::Oem3;
    case SDL_SCANCODE_LEFTBRACKET: return vk::Oem4;
    case SDL_SCANCODE_BACKSLASH: return vk::Oem5;
    case SDL_SCANCODE_RIGHTBRACKET: return vk::Oem6;
    case SDL_SCANCODE_APOSTROPHE: return vk::Oem7;
    // A 0 here becomes game code 0 in TranslateVirtualKey, and GetKeyName prints that code as the
    // empty text.
    default: return 0;
  }
}

// Goes by scancode, so the keyboard layout does not change these four characters; printable
// characters come through TextInputToWindows1252 instead.
uint8_t CharFromKeyDown(const SDL_Keysym& key) {
  switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
  }
}

std::string TextInputToWindows1252(std::string_view utf8) { return sys::Windows1252FromUtf8(utf8, 0); }

std::string FileNameAsInterfaceText(std::string_view name) { return sys::TextFromFileName(name); }

// Reads SDL's modifier state rather than a key event, so the left and right keys count alike.
bool IsKeyHeld(int virtualKey) {
  SDL_Keymod mods = SDL_GetModState();
  switch (virtualKey) {
    case vk::Shift: return (mods & KMOD_SHIFT) != 0;
    case vk::Control: return (mods & KMOD_CTRL) != 0;
    case vk::Menu: return (mods & KMOD_ALT) != 0;
    case vk::Capital: return (mods & KMOD_CAPS) != 0;
    case vk::NumLock: return (mods & KMOD_NUM) != 0;
    default: return false;
  }
}

}  // namespace platform
