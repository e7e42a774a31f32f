// Input dispatch of the main window: key tables, repeats, the console, modifiers, game keys,
// mouse and wheel, and the guard while a request is pending.
#include <algorithm>
#include <utility>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "config/Configuration.h"
#include "platform/Keys.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/WindowProcedure.h"
#include "session/PendingRequest.h"
#include "world/UnitTable.h"

namespace {

using Trace = std::vector<std::string>;
using namespace SettingIndex;

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

class WindowProcedure : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = 0;
    configuration = Configuration::ReadFromFolder(folder.Path());
    program = std::make_unique<ClientProgram>(configuration, 0);
    // No engine runs in these tests: the launch reports the failure a test sets, if any.
    program->session->launchStandIn = [this](bool) { return std::exchange(nextLaunchFailure, std::nullopt); };
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(&kDemo, false);
    root().observer = [this](const std::string& call) { trace.push_back(call); };
    // A keyboard layer where keys keep their codes, F1-F8 have none and modifiers are up.
    keys.translateVirtualKey = [](uint32_t vk) -> uint8_t {
      return vk >= VirtualKey::kF1 && vk <= VirtualKey::kF8 ? 0 : static_cast<uint8_t>(vk);
    };
    keys.keyName = [](uint8_t code) { return "key" + std::to_string(code); };
    keys.isKeyHeld = [this](uint32_t vk) { return held[vk & 0xFF]; };
  }
  void TearDown() override { PendingRequest = 0; }

  InterfaceRoot& root() { return *program->root; }
  LocalPlayerState& player() { return program->game->LocalPlayer(); }
  void Send(WindowMessage message, uint32_t vk = 0) { DispatchWindowEvent(*program, keys, WindowEvent{message, vk}); }
  void Bind(size_t table, uint8_t code, uint16_t setting) { root().keyTables[table][code][0] = setting; }
  bool SettingOn(size_t index) { return root().SettingBool(index); }
  // The key tables the shipped game skin builds, under the real key translation, with the
  // console's key capture set.
  void UseShippedGameKeys() {
    InterfaceRoot shipped(1024, 768, std::string(VORLEN_DEMO_FOLDER) + "/../skins/game.skn", 0, 0, 1.0f);
    std::string error;
    ASSERT_TRUE(shipped.BuildFromSkinFile(nullptr, error)) << error;
    shipped.ApplySettingChanges(33);  // the script's first run binds the keys
    root().keyTables = shipped.keyTables;
    keys.translateVirtualKey = [](uint32_t vk) { return platform::TranslateVirtualKey(static_cast<int>(vk)); };
    root().SettingAt(kKeyCapture)->SetStringRaw("x");
  }

  testing_support::TempDir folder;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  std::optional<std::string> nextLaunchFailure;
  KeyServices keys;
  std::array<bool, 256> held{};
  Trace trace;
};

TEST_F(WindowProcedure, AHeldKeyPressesOnce) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");  // not capturing
  Bind(InterfaceRoot::kPressTable, 'A', 420);
  Bind(InterfaceRoot::kHoldTable, 'A', 421);
  Bind(InterfaceRoot::kReleaseTable, 'A', 422);
  Send(WindowMessage::KeyDown, 'A');
  EXPECT_TRUE(SettingOn(420));
  EXPECT_TRUE(SettingOn(421));
  EXPECT_TRUE(root().pointerChanged);
  EXPECT_EQ(trace, (Trace{"OnMouseMove", "PressCommandHotkey 0 65"}));
  root().SettingAt(420)->Clear();
  trace.clear();
  Send(WindowMessage::KeyDown, 'A');  // a repeat
  EXPECT_FALSE(SettingOn(420));
  EXPECT_EQ(trace, Trace{});
  Send(WindowMessage::KeyUp, 'A');
  EXPECT_FALSE(SettingOn(421));
  EXPECT_TRUE(SettingOn(422));
  EXPECT_EQ(root().keyDown['A'], 0);
  // Releases press no command button.
  EXPECT_EQ(trace, (Trace{"OnMouseMove"}));
}

// The platform's repeats of a held key press nothing, also where the key-down table cannot
// tell them from a press: a key that went down before this screen was built, a key pressed
// while the console had the keyboard (its repeats once the console closed), a repeat while the
// console has the keyboard, and F1-F8, which have no code. A repeat's character still types.
TEST_F(WindowProcedure, RepeatsOfAHeldKeyPressNothing) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  Bind(InterfaceRoot::kPressTable, 'A', 420);
  Bind(InterfaceRoot::kHoldTable, 'A', 421);
  const auto repeat = [&](uint32_t vk) {
    WindowEvent event{WindowMessage::KeyDown, vk};
    event.repeat = true;
    DispatchWindowEvent(*program, keys, event);
  };
  const auto nothingPressed = [&](const char* when) {
    EXPECT_FALSE(SettingOn(420)) << when;
    EXPECT_FALSE(SettingOn(421)) << when;
    EXPECT_EQ(trace, Trace{}) << when;
    EXPECT_TRUE(player().SentCommands().empty()) << when;
  };

  repeat('A');  // went down before this screen
  nothingPressed("a key held from an earlier screen");
  EXPECT_EQ(root().keyDown['A'], 0);

  root().SetSettingBool(kConsoleHasKeyboard, true);
  Send(WindowMessage::KeyDown, 'A');
  EXPECT_TRUE(SettingOn(420)) << "a press while the console has the keyboard still fires its press binding";
  root().SettingAt(420)->Clear();
  trace.clear();
  repeat('A');
  nothingPressed("a repeat while the console has the keyboard");
  root().SetSettingBool(kConsoleHasKeyboard, false);
  repeat('A');
  nothingPressed("a repeat after the console closed");

  repeat(VirtualKey::kF1);
  repeat(VirtualKey::kPause);
  nothingPressed("repeats of F1 and Pause");

  root().SetSettingBool(kConsoleHasKeyboard, true);
  WindowEvent backspace{WindowMessage::Char};
  root().SetHintText("abc");
  repeat(0x08);
  backspace.character = 8;
  DispatchWindowEvent(*program, keys, backspace);
  EXPECT_EQ(root().ConsoleInputLine(), "ab") << "a repeated Backspace still deletes";
}

TEST_F(WindowProcedure, KeyCaptureTakesTheNameOfTheNextKey) {
  Send(WindowMessage::KeyDown, 'Q');  // setting 144 is 0: false
  ASSERT_NE(root().SettingAt(kKeyCapture)->GetString(), nullptr);
  EXPECT_EQ(*root().SettingAt(kKeyCapture)->GetString(), "key81");
  Send(WindowMessage::KeyDown, 'W');  // now true: kept
  EXPECT_EQ(*root().SettingAt(kKeyCapture)->GetString(), "key81");
}

TEST_F(WindowProcedure, ShiftIsHandedToTheCommandHotkey) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  Send(WindowMessage::KeyDown, VirtualKey::kShift);
  trace.clear();
  Send(WindowMessage::KeyDown, 'B');
  EXPECT_EQ(trace.back(), "PressCommandHotkey 1 66");
}

// A key held before the console opened and let go while it has the keyboard fires no release,
// but what it held ends: it would otherwise stay held after the typing.
TEST_F(WindowProcedure, AKeyReleasedWhileTheConsoleHasTheKeyboardFiresNothingButLetsGo) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  Bind(InterfaceRoot::kReleaseTable, 'C', 423);
  Bind(InterfaceRoot::kHoldTable, 'C', 424);
  Send(WindowMessage::KeyDown, 'C');
  EXPECT_TRUE(SettingOn(424));
  root().SetSettingBool(kConsoleHasKeyboard, true);
  trace.clear();
  Send(WindowMessage::KeyUp, 'C');
  EXPECT_EQ(root().keyDown['C'], 0);
  EXPECT_FALSE(SettingOn(423));
  EXPECT_FALSE(SettingOn(424));
  EXPECT_EQ(trace, Trace{});
}

// Keys typed into the console under the shipped game skin's bindings hold nothing once the
// console closes: Shift of a capital (additive selection), Ctrl (storing groups), Space (the
// hierarchy key) and the arrows (the camera).
TEST_F(WindowProcedure, KeysTypedIntoTheConsoleLeaveNothingHeld) {
  UseShippedGameKeys();
  if (HasFatalFailure()) return;
  // The settings the game skin holds for Space (virtual key 0x20), Ctrl, Shift, Up (0x26) and
  // Left (0x25).
  const std::vector<std::pair<uint32_t, uint16_t>> held = {{0x20, kQueueKeepLevel},
                                                           {VirtualKey::kControl, kStoreGroup},
                                                           {VirtualKey::kShift, kAdditiveSelection},
                                                           {0x26, 91},
                                                           {0x25, 93}};
  for (const auto& [vk, setting] : held) {
    Send(WindowMessage::KeyDown, vk);
    ASSERT_TRUE(SettingOn(setting)) << "the skin holds " << setting << " for key " << vk;
    Send(WindowMessage::KeyUp, vk);
  }
  root().SetSettingBool(kConsoleHasKeyboard, true);
  for (const auto& [vk, setting] : held) {
    Send(WindowMessage::KeyDown, vk);
    Send(WindowMessage::KeyDown, 'H');
    Send(WindowMessage::KeyUp, 'H');
    Send(WindowMessage::KeyUp, vk);
  }
  root().SetSettingBool(kConsoleHasKeyboard, false);
  for (const auto& [vk, setting] : held) EXPECT_FALSE(SettingOn(setting)) << "key " << vk;
}

TEST_F(WindowProcedure, TheConsoleTakesCharacters) {
  WindowEvent text{WindowMessage::Char};
  text.character = 'a';
  DispatchWindowEvent(*program, keys, text);
  EXPECT_EQ(root().ConsoleInputLine(), "");  // not while the console is closed
  root().SetSettingBool(kConsoleHasKeyboard, true);
  for (uint8_t c : {uint8_t{'h'}, uint8_t{0xE9}, uint8_t{27}, uint8_t{'i'}, uint8_t{8}, uint8_t{'o'}}) {
    text.character = c;
    DispatchWindowEvent(*program, keys, text);
  }
  EXPECT_EQ(root().ConsoleInputLine(), "h\xE9o");
}

TEST_F(WindowProcedure, AltLetGoElsewhereIsReleasedOnTheNextMove) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  Bind(InterfaceRoot::kHoldTable, VirtualKey::kMenu, 425);
  held[VirtualKey::kMenu] = true;
  Send(WindowMessage::Activate);  // came back with Alt held
  EXPECT_EQ(root().keyDown[VirtualKey::kMenu], 1);
  EXPECT_TRUE(SettingOn(425));
  held[VirtualKey::kMenu] = false;  // let go while another window had the focus
  WindowEvent move{WindowMessage::MouseMove};
  move.x = 10;
  move.y = 20;
  DispatchWindowEvent(*program, keys, move);
  EXPECT_EQ(root().keyDown[VirtualKey::kMenu], 0);
  EXPECT_FALSE(SettingOn(425));
  EXPECT_EQ(root().mouseX, 10);
  EXPECT_EQ(root().mouseY, 20);
}

TEST_F(WindowProcedure, DigitsStoreOrRecallControlGroups) {
  // The program's unit table answers the selection: units 12 and 13 are the local player's.
  ASSERT_TRUE(program->units);
  for (uint16_t id : {12, 13}) {
    world::UnitRecord& unit = program->units->Record(id);
    unit.present = unit.detailed = true;
    unit.owner = 0;
  }
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  player().AddToSelection(12);
  player().AddToSelection(13);
  root().SetSettingBool(kStoreGroup, true);
  Send(WindowMessage::KeyDown, '4');
  EXPECT_EQ(player().Group(4), (std::vector<uint16_t>{12, 13}));
  Send(WindowMessage::KeyUp, '4');

  root().SetSettingBool(kStoreGroup, false);
  root().SetSettingInt(kCommandPage, 3);
  player().ClearSelection();
  trace.clear();
  Send(WindowMessage::KeyDown, '4');  // recalled
  EXPECT_EQ(player().SelectionCount(), 2);
  EXPECT_EQ(root().SettingAt(kCommandPage)->GetInt(), 0);
  EXPECT_EQ(trace.back(), "UpdateCommandButtons");
  Send(WindowMessage::KeyUp, '4');
  trace.clear();
  Send(WindowMessage::KeyDown, '4');  // already the group: look at it
  EXPECT_EQ(trace, (Trace{"OnMouseMove", "PressCommandHotkey 0 52", "LookAtUnit 12", "UpdateCommandButtons"}));
}

// The shipped game skin's keys: Ctrl with a digit stores the selection as a group, the
// digit alone recalls it, and Shift with a digit adds the group to the selection.
TEST_F(WindowProcedure, TheGameSkinsCtrlStoresAControlGroupAndShiftAddsOne) {
  ASSERT_TRUE(program->units);
  for (uint16_t id : {12, 13, 14}) {
    world::UnitRecord& unit = program->units->Record(id);
    unit.present = unit.detailed = true;
    unit.owner = 0;
  }
  UseShippedGameKeys();
  if (HasFatalFailure()) return;
  const auto press = [&](uint32_t vk) {
    Send(WindowMessage::KeyDown, vk);
    Send(WindowMessage::KeyUp, vk);
  };
  const auto selection = [&] {
    std::vector<uint16_t> ids;
    for (int32_t i = 0; i < player().SelectionCount(); ++i) ids.push_back(player().SelectedUnit(i));
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  player().AddToSelection(12);
  player().AddToSelection(13);
  Send(WindowMessage::KeyDown, VirtualKey::kControl);
  EXPECT_TRUE(SettingOn(kStoreGroup)) << "Ctrl held";
  press(VirtualKey::kDigit0 + 2);
  Send(WindowMessage::KeyUp, VirtualKey::kControl);
  EXPECT_EQ(player().Group(2), (std::vector<uint16_t>{12, 13}));
  EXPECT_FALSE(SettingOn(kStoreGroup)) << "Ctrl let go";

  player().ClearSelection();
  player().AddToSelection(14);
  press(VirtualKey::kDigit0 + 2);
  EXPECT_EQ(selection(), (std::vector<uint16_t>{12, 13})) << "the digit alone recalls the group";

  player().ClearSelection();
  player().AddToSelection(14);
  Send(WindowMessage::KeyDown, VirtualKey::kShift);
  press(VirtualKey::kDigit0 + 2);
  Send(WindowMessage::KeyUp, VirtualKey::kShift);
  EXPECT_EQ(selection(), (std::vector<uint16_t>{12, 13, 14})) << "Shift adds the group";
}

TEST_F(WindowProcedure, FunctionKeysSendCommandsAndF9Binds) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  Bind(InterfaceRoot::kPressTable, 0, 426);    // code 0 must never fire
  Bind(InterfaceRoot::kReleaseTable, 0, 427);
  Send(WindowMessage::KeyDown, VirtualKey::kF1);
  root().SetSettingBool(kStoreGroup, true);
  Send(WindowMessage::KeyDown, VirtualKey::kF8);
  Send(WindowMessage::KeyUp, VirtualKey::kF8);
  ASSERT_EQ(player().SentCommands().size(), 2u);
  EXPECT_EQ(player().SentCommands()[0], (PlayerCommand{7, 0, 0, 0, 0}));
  EXPECT_EQ(player().SentCommands()[1], (PlayerCommand{6, 7, 0, 0, 0}));
  EXPECT_FALSE(SettingOn(426));
  EXPECT_FALSE(SettingOn(427));

  const uint32_t f9 = 0x78;
  Bind(InterfaceRoot::kPressTable, static_cast<uint8_t>(f9), 428);
  Send(WindowMessage::KeyDown, f9);
  EXPECT_TRUE(SettingOn(428));
  EXPECT_EQ(player().SentCommands().size(), 2u);  // no command for F9
}

TEST_F(WindowProcedure, PauseFocusesTheFirstSelectedUnitOrNone) {
  player().AddToSelection(21);
  Send(WindowMessage::KeyDown, VirtualKey::kPause);
  player().ClearSelection();
  Send(WindowMessage::KeyUp, VirtualKey::kPause);
  Send(WindowMessage::KeyDown, VirtualKey::kPause);
  ASSERT_EQ(player().SentCommands().size(), 2u);
  EXPECT_EQ(player().SentCommands()[0], (PlayerCommand{4, 21, 0, 0, 0}));
  EXPECT_EQ(player().SentCommands()[1], (PlayerCommand{4, 0, 0, 0, 0}));
}

TEST_F(WindowProcedure, BindingsBeyondTheSettingsAreSkipped) {
  root().SettingAt(kKeyCapture)->SetStringRaw("x");
  root().keyTables[InterfaceRoot::kPressTable]['Z'] = {65535, 0, 600, 310};
  Send(WindowMessage::KeyDown, 'Z');
  EXPECT_TRUE(SettingOn(310));
}

TEST_F(WindowProcedure, MouseButtonsAndWheel) {
  struct Case {
    WindowMessage message;
    const char* call;
  };
  const Case cases[] = {
      {WindowMessage::LeftButtonDown, "OnLeftButtonDown"},
      {WindowMessage::LeftButtonDoubleClick, "OnLeftButtonDown double"},
      {WindowMessage::LeftButtonUp, "OnLeftButtonUp"},
      {WindowMessage::RightButtonDown, "OnRightButtonDown"},
      {WindowMessage::RightButtonDoubleClick, "OnRightButtonDown"},
      {WindowMessage::RightButtonUp, "OnRightButtonUp"},
      {WindowMessage::MiddleButtonDown, "OnMiddleButtonDown"},
      {WindowMessage::MiddleButtonDoubleClick, "OnMiddleButtonDown"},
      {WindowMessage::MiddleButtonUp, "OnMiddleButtonUp"},
  };
  for (const Case& c : cases) {
    trace.clear();
    WindowEvent event{c.message};
    event.x = 7;
    event.y = 9;
    DispatchWindowEvent(*program, keys, event);
    EXPECT_EQ(trace, (Trace{"UpdateMousePosition 7 9", c.call}));
  }
  trace.clear();
  WindowEvent wheel{WindowMessage::MouseWheel};
  wheel.wheelNotches = -1.0f;
  DispatchWindowEvent(*program, keys, wheel);
  EXPECT_EQ(trace, (Trace{"OnMouseWheel -1.000000"}));
}

TEST_F(WindowProcedure, EverythingWaitsWhileARequestIsPendingButClose) {
  PendingRequest = RequestCode::kMainMenu;
  for (WindowMessage message : {WindowMessage::KeyDown, WindowMessage::MouseMove, WindowMessage::LeftButtonDown,
                                WindowMessage::MouseWheel, WindowMessage::Char, WindowMessage::Activate})
    Send(message, 'A');
  EXPECT_EQ(trace, Trace{});
  EXPECT_EQ(root().keyDown['A'], 0);
  Send(WindowMessage::Close);
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
}

TEST_F(WindowProcedure, CloseIsTheQuitRequest) {
  Send(WindowMessage::Close);
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  program->RunPendingRequest();
  EXPECT_TRUE(program->quitRequested);
}

}  // namespace
