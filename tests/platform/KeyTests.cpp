// Key codes and names, SDL keys as virtual keys, typed characters and Windows-1252 text.
#include <gtest/gtest.h>

#include "platform/Keys.h"

namespace {

using namespace platform;

struct TranslateCase {
  int virtualKey;
  int code;
};

TEST(TranslateVirtualKey, Table) {
  const TranslateCase cases[] = {
      {vk::Back, 0x08},      {vk::Tab, 0x09},       {vk::Return, 0x0D},    {vk::Shift, 0xFA},     {vk::Control, 0xFC},
      {vk::Menu, 0xFB},      {vk::Capital, 0xFE},   {vk::Escape, 0x1B},    {vk::Space, 0x20},     {vk::Prior, 0xEA},
      {vk::Next, 0xEB},      {vk::End, 0xE7},       {vk::Home, 0xE8},      {vk::Left, 0xED},      {vk::Up, 0xEF},
      {vk::Right, 0xEC},     {vk::Down, 0xEE},      {vk::Insert, 0xE6},    {vk::Delete, 0xE5},    {vk::Numpad0, '0'},
      {vk::Numpad0 + 5, '5'}, {vk::Numpad9, '9'},   {vk::Multiply, 0xDF},  {vk::Add, 0xDD},       {vk::Subtract, 0xDE},
      {vk::Divide, 0xE0},    {vk::F1, 0},           {vk::F8, 0},           {vk::F9, 0xE4},        {vk::F10, 0xE3},
      {vk::F11, 0xE2},       {vk::F12, 0xE1},       {vk::NumLock, 0xFD},   {vk::Scroll, 0xDC},    {vk::Oem1, ';'},
      {vk::OemPlus, '+'},    {vk::OemComma, ','},   {vk::OemMinus, '-'},   {vk::OemPeriod, '.'},  {vk::Oem2, '/'},
      {vk::Oem3, '~'},       {vk::Oem4, '['},       {vk::Oem5, '\\'},      {vk::Oem6, ']'},       {vk::Oem7, '\''},
      {'A', 'A'},            {'Z', 'Z'},            {'0', '0'},            {'9', '9'},            {256, 0},
      {-1, 0}};
  for (const TranslateCase& c : cases) EXPECT_EQ(TranslateVirtualKey(c.virtualKey), c.code) << std::hex << c.virtualKey;
}

struct NameCase {
  const char* name;
  int code;
};

TEST(ParseKeyName, Table) {
  const NameCase cases[] = {{"en", 0xE7},     {"Enter", 0x45},  {"x", 0x58},   {"pgup", 0xEB},   {"", 0xFF},
                            {"none", 0xFF},   {"pu", 0xEB},     {"pgdown", 0xEA}, {"pd", 0xEA},  {"enter", 0x0D},
                            {"esc", 0x1B},    {"ESC", 0x45},    {"space", 0x20}, {"f9", 0xE4},  {"F9", 0x46},
                            {"scroll", 0xDC}, {"7", '7'},       {"\xe9t\xe9", 0xE9}};  // upper-casing is ASCII only
  for (const NameCase& c : cases) EXPECT_EQ(ParseKeyName(c.name), c.code) << '"' << c.name << '"';
}

TEST(GetKeyName, Table) {
  const NameCase cases[] = {{"esc", 0x1B},   {"none", 0xFF},  {"A", 0x61},      {"pgdown", 0xEA}, {"pgup", 0xEB},
                            {"end", 0xE7},   {"enter", 0x0D}, {"shift", 0xFA},  {"space", 0x20},  {"7", '7'},
                            {"\xe9", 0xE9},  {"", 0}};
  for (const NameCase& c : cases) EXPECT_EQ(GetKeyName(static_cast<uint8_t>(c.code)), c.name) << std::hex << c.code;
}

TEST(KeyNames, EveryNamedCodeSurvivesPrintingAndParsing) {
  for (int code = 1; code < 256; ++code) {
    std::string name = GetKeyName(static_cast<uint8_t>(code));
    // The second "en" (Enter) prints as "enter"; letters print upper-cased and parse back
    // upper-cased, so only codes that are not lower-case letters come back unchanged.
    if (code >= 'a' && code <= 'z') continue;
    EXPECT_EQ(ParseKeyName(name), code) << name;
  }
}

SDL_Keysym Key(SDL_Scancode scancode, SDL_Keycode sym) {
  SDL_Keysym key{};
  key.scancode = scancode;
  key.sym = sym;
  return key;
}

struct SdlCase {
  SDL_Scancode scancode;
  SDL_Keycode sym;
  int virtualKey;
};

TEST(VirtualKeyFromSdl, Table) {
  const SdlCase cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 'A'},
      {SDL_SCANCODE_Q, SDLK_a, 'A'},  // a French layout: the letter by its symbol
      {SDL_SCANCODE_Z, 0x3B3, 'Z'},   // a Greek layout: by position
      {SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},
      {SDL_SCANCODE_0, SDLK_0, '0'},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, vk::Numpad0 + 1},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, vk::Numpad0},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, vk::Numpad9},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, vk::Multiply},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, vk::Return},
      {SDL_SCANCODE_F1, SDLK_F1, vk::F1},
      {SDL_SCANCODE_F12, SDLK_F12, vk::F12},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, vk::Prior},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, vk::Pause},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, vk::Next},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, vk::Shift},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, vk::Control},
      {SDL_SCANCODE_LALT, SDLK_LALT, vk::Menu},
      {SDL_SCANCODE_SEMICOLON, SDLK_m, 'M'},  // a letter wins over the position
      {SDL_SCANCODE_SEMICOLON, 0xF6, vk::Oem1},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, vk::Oem3},
      {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, vk::Oem7},
      {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, 0},
      {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0},
      {SDL_SCANCODE_LGUI, SDLK_LGUI, 0}};
  for (const SdlCase& c : cases)
    EXPECT_EQ(VirtualKeyFromSdl(Key(c.scancode, c.sym)), c.virtualKey) << SDL_GetScancodeName(c.scancode);
}

TEST(CharFromKeyDown, ControlCharacters) {
  EXPECT_EQ(CharFromKeyDown(Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)), 8);
  EXPECT_EQ(CharFromKeyDown(Key(SDL_SCANCODE_TAB, SDLK_TAB)), 9);
  EXPECT_EQ(CharFromKeyDown(Key(SDL_SCANCODE_RETURN, SDLK_RETURN)), 13);
  EXPECT_EQ(CharFromKeyDown(Key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)), 13);
  EXPECT_EQ(CharFromKeyDown(Key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)), 27);
  EXPECT_EQ(CharFromKeyDown(Key(SDL_SCANCODE_A, SDLK_a)), 0);
}

struct TextCase {
  const char* utf8;
  const char* expected;
};

TEST(TextInputToWindows1252, Table) {
  const TextCase cases[] = {
      {"abc", "abc"},
      {"\xc3\xa9\xe2\x82\xac", "\xe9\x80"},              // é €
      {"\xc2\xa0\xc3\xbf", "\xa0\xff"},                  // the Latin-1 half
      {"\xe2\x80\x9c\xe2\x84\xa2\xc5\xb8", "\x93\x99\x9f"},  // “ ™ Ÿ
      {"\xd0\x96x", "x"},                                 // Cyrillic: no code
      {"\xc2\x81", ""},                                   // a C1 control
      {"\xf0\x9f\x98\x80!", "!"},                         // outside the BMP
      {"\xc3", ""},                                       // cut off
      {"\xc0\xa9z", "z"},                                 // over-long
      {"\x80q", "q"},                                     // stray continuation
  };
  for (const TextCase& c : cases) EXPECT_EQ(TextInputToWindows1252(c.utf8), c.expected) << c.utf8;
}

// Names another program wrote in UTF-8 read as their letters; the game's own names, in
// Windows-1252 bytes, and plain ASCII stay as they are.
TEST(FileNameAsInterfaceText, Table) {
  const TextCase cases[] = {
      {"K\xc3\xb6ln", "K\xf6ln"},                        // "Köln" in UTF-8
      {"K\xf6ln", "K\xf6ln"},                             // "Köln" as the game writes it
      {"Zo\xc3\xab \xc3\x98" "deg\xc3\xa5rd", "Zo\xeb \xd8" "deg\xe5rd"},
      {"\xe2\x82\xac 5", "\x80 5"},                       // the euro sign has a code
      {"\xc5\x81ukasz", "?ukasz"},                         // "Ł" has none
      {"\xe6\x9d\xb1\xe4\xba\xac", "??"},                  // nor have these two
      {"\xc3\xb6\xf6", "\xc3\xb6\xf6"},                    // not UTF-8 as a whole: kept
      {"demo", "demo"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(FileNameAsInterfaceText(c.utf8), c.expected) << c.utf8;
}

}  // namespace
