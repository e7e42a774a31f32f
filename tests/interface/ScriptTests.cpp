// The interface script run by ApplySettingChanges: statements, conditions and blocks, the
// arithmetic edge cases, key bindings, timed statements, windows and the mouse.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "ScriptBuilder.h"
#include "interface/InterfaceRoot.h"

namespace {

// These are scratch setting indices. A setting the script never writes reads back as integer 0,
// and the skip tests rely on that.
constexpr uint16_t kA = 300, kB = 301, kDst = 302;

// A root of 800 x 600 pixels over a 400 x 300 design area with `windows` windows.
std::unique_ptr<InterfaceRoot> RunScript(const ScriptBuilder& script, uint16_t windows = 0,
                                   const std::function<void(InterfaceRoot&)>& before = {}) {
  // The design area is half the 800 x 600 screen in each direction, so one design unit is two
  // pixels. The mouse tests convert pixel positions through this factor.
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.windowCount = windows;
  // parents[i] belongs to window i + 1, so each of windows 1 to `windows` hangs off window 0.
  skin.parents.assign(windows, 0);
  skin.script = script.Bytes();
  auto root = std::make_unique<InterfaceRoot>(800, 600, "test.skn", 0, 0, 1.0f);
  root->BuildFromSkin(skin, nullptr);
  // The hook runs after the build and before the script, so the window geometry and mouse position
  // it sets are what the script sees.
  if (before) before(*root);
  // The change is marked before the run, as the timed test also does on every frame to make the
  // script run again.
  root->settingsChanged = true;
  root->ApplySettingChanges(1000);
  return root;
}

// Each case is one binary statement: opcode applied to settings a and b, with the result compared
// to expected. The label names the failing case in the output.
struct ArithmeticCase {
  const char* label;
  uint8_t opcode;
  int32_t a, b;
  int32_t expected;
};

TEST(Script, IntegerArithmeticIsDefinedEverywhere) {
  // Each case pins a result where plain C++ int arithmetic is undefined. Division or remainder by
  // zero gives 0. INT_MIN / -1 gives INT_MIN and INT_MIN % -1 gives 0. Overflow of +, - and *
  // wraps modulo 2^32, so 65536 * 65536 = 2^32 becomes 0. Division truncates toward zero: -7 / 2 =
  // -3 and -7 % 3 = -1.
  const ArithmeticCase cases[] = {
      {"7 / 0", 75, 7, 0, 0},
      {"7 % 0", 76, 7, 0, 0},
      {"INT_MIN / -1", 75, INT_MIN, -1, INT_MIN},
      {"INT_MIN % -1", 76, INT_MIN, -1, 0},
      {"-7 / 2 truncates", 75, -7, 2, -3},
      {"-7 % 3", 76, -7, 3, -1},
      {"INT_MAX + 1 wraps", 72, INT_MAX, 1, INT_MIN},
      {"INT_MIN - 1 wraps", 73, INT_MIN, 1, INT_MAX},
      {"65536 * 65536 wraps", 74, 65536, 65536, 0},
      {"max", 77, -3, 2, 2},
      {"min", 78, -3, 2, -3},
      {"or", 97, 5, 2, 7},
      {"and", 98, 6, 3, 2},
  };
  for (const ArithmeticCase& c : cases) {
    ScriptBuilder s;
    // A new builder and root for every case keep one case's result from leaking into the next.
    s.SetInt(kA, c.a).SetInt(kB, c.b).Binary(c.opcode, kDst, kA, kB);
    auto root = RunScript(s);
    // The type is checked as well, because mixed operands elsewhere produce a float result.
    EXPECT_EQ(root->SettingAt(kDst)->Type(), Setting::kInt) << c.label;
    EXPECT_EQ(root->SettingAt(kDst)->GetInt(), c.expected) << c.label;
  }
}

TEST(Script, ConversionsAndMixedOperands) {
  ScriptBuilder s;
  // Read as an integer, 3e9 saturates to INT_MAX rather than overflowing, and NaN reads as 0. The
  // Setting read table expects the same.
  s.SetFloat(kA, 3e9f).Op(106).U16(310).U16(kA);                       // float 3e9 as integer
  s.SetFloat(kB, std::nanf("")).Op(106).U16(311).U16(kB);              // NaN as integer
  // Text "12" plus int 1 is computed as floats. Setting 314 therefore becomes the float 13, not an
  // integer and not a concatenated text.
  s.SetText(312, "12").SetInt(313, 1).Binary(72, 314, 312, 313);       // text "12" + int 1
  // abs(INT_MIN) has no positive int32 value, so the expected result wraps back to INT_MIN.
  s.SetInt(315, INT_MIN).Op(84).U16(316).U16(315).U16(0);              // abs(INT_MIN) wraps
  // A float base makes the power a float: 2^10 = 1024.0.
  s.SetFloat(317, 2.0f).SetInt(318, 10).Binary(79, 319, 317, 318);     // 2 ^ 10
  // In two's complement, ~5 = -6.
  s.SetInt(320, 5).Op(99).U16(321).U16(320);                           // ~5
  auto root = RunScript(s);
  EXPECT_EQ(root->SettingAt(310)->GetInt(), 2147483647);
  EXPECT_EQ(root->SettingAt(311)->GetInt(), 0);
  EXPECT_EQ(root->SettingAt(314)->Type(), Setting::kFloat);
  EXPECT_FLOAT_EQ(root->SettingAt(314)->GetFloat(), 13.0f);
  EXPECT_EQ(root->SettingAt(316)->GetInt(), INT_MIN);
  EXPECT_FLOAT_EQ(root->SettingAt(319)->GetFloat(), 1024.0f);
  EXPECT_EQ(root->SettingAt(321)->GetInt(), -6);
}

TEST(Script, ComparisonsAndTexts) {
  ScriptBuilder s;
  // Opcode 105 cuts b only when the first occurrence of b in a lies at the end of a. In
  // "a.tsc.tsc" the first occurrence is at index 1, so the text stays whole. An empty b leaves a
  // unchanged.
  s.SetText(kA, "map.tsc").SetText(kB, ".tsc").Binary(105, 330, kA, kB);   // extension cut
  s.SetText(331, "a.tsc.tsc").Binary(105, 332, 331, kB);                   // first occurrence not at the end
  s.SetText(333, "").Binary(105, 334, kA, 333);                            // empty b
  // Opcode 104 joins the texts: "map.tsc" + ".tsc" = "map.tsc.tsc".
  s.Binary(104, 335, kA, kB);
  s.SetText(336, "abc").SetText(337, "abc").Binary(88, 338, 336, 337);     // texts equal
  // A text against an int compares as floats, 10.0 > 9.0. As texts, "10" would sort before "9".
  s.SetText(339, "10").SetInt(340, 9).Binary(91, 341, 339, 340);           // "10" > 9 as floats
  s.SetInt(342, -1).SetInt(343, 1).Binary(89, 344, 342, 343);              // ints: -1 < 1
  // -1 is true, so its logical not is false.
  s.Op(96).U16(345).U16(342);                                               // not -1
  auto root = RunScript(s);
  EXPECT_EQ(*root->SettingAt(330)->GetString(), "map");
  EXPECT_EQ(*root->SettingAt(332)->GetString(), "a.tsc.tsc");
  EXPECT_EQ(*root->SettingAt(334)->GetString(), "map.tsc");
  EXPECT_EQ(*root->SettingAt(335)->GetString(), "map.tsc.tsc");
  EXPECT_TRUE(root->SettingBool(338));
  EXPECT_TRUE(root->SettingBool(341));
  EXPECT_TRUE(root->SettingBool(344));
  EXPECT_FALSE(root->SettingBool(345));
}

TEST(Script, ConditionsAndBlocksSkipExactlyTheirOperands) {
  ScriptBuilder s;
  s.SetInt(kA, 1);
  // A condition with the 0x8000 bit holds when its setting is false. kA is 1, so this statement is
  // skipped and kB stays 0.
  s.SetInt(kB, 5, {0x8000 | kA});          // negated condition on a true setting: skipped
  // kA is true and the unwritten 304 is false, so its negated condition holds too. With both
  // holding, 303 becomes 6.
  s.SetInt(303, 6, {kA, 0x8000 | 304});    // both hold
  // A block that fails skips its statements.
  ScriptBuilder inner;
  inner.SetInt(305, 1).SetText(306, "skipped");
  // The block length counts its own two bytes plus the inner statements' bytes. A failing block
  // therefore lands exactly on the statement after the copied inner bytes, and 305 stays 0.
  s.Op(46, {0x8000 | kA}).U16(static_cast<uint16_t>(2 + inner.Size()));
  // The inner bytes are copied verbatim after the length, so the block covers exactly them.
  for (uint8_t b : inner.Bytes()) s.U8(b);
  // When the block holds, the run simply continues into the bytes after the length, so 307 is set
  // normally.
  s.Op(46, {kA}).U16(static_cast<uint16_t>(2 + inner.Size()));  // a block that holds
  s.SetInt(307, 7);
  s.Op(46, {0x8000 | kA}).U16(0);  // a length below 2 counts as 2: skips nothing else
  s.SetInt(308, 8);
  // Because opcode 200 is read bare, the SetInt right after it is decoded intact and 309 becomes
  // 9.
  s.Op(200).SetInt(309, 9);  // an unknown opcode has no operands
  auto root = RunScript(s);
  EXPECT_EQ(root->SettingAt(kB)->GetInt(), 0);
  EXPECT_EQ(root->SettingAt(303)->GetInt(), 6);
  EXPECT_EQ(root->SettingAt(305)->GetInt(), 0);
  EXPECT_EQ(root->SettingAt(307)->GetInt(), 7);
  EXPECT_EQ(root->SettingAt(308)->GetInt(), 8);
  EXPECT_EQ(root->SettingAt(309)->GetInt(), 9);
}

TEST(Script, ACutStatementEndsTheRun) {
  ScriptBuilder s;
  // Only two of the four integer bytes follow. The run stops at this statement, keeping kA from
  // the complete statement before it and never writing kB.
  s.SetInt(kA, 1).Op(36).U16(kB).Raw({1, 0});  // the integer is cut
  auto root = RunScript(s);
  EXPECT_EQ(root->SettingAt(kA)->GetInt(), 1);
  EXPECT_EQ(root->SettingAt(kB)->GetInt(), 0);
  ScriptBuilder counted;
  // The text claims 1000 bytes but only one follows. The run reads nothing past the script's end
  // and leaves kA unwritten.
  counted.Op(35).U16(kA).U16(1000).Raw({'a'});  // a text longer than the script
  EXPECT_EQ(RunScript(counted)->SettingAt(kA)->GetInt(), 0);
}

TEST(Script, KeyBindings) {
  ScriptBuilder s;
  // Each key has four slots, filled by 310 to 313. Both 314 and the repeated 311 arrive with all
  // four slots full and change nothing.
  for (uint16_t setting : {310, 311, 312, 313, 314, 311}) s.Op(56).Text8("a").U16(setting);  // fifth and repeat
  // Unbinding leaves a zero in the third slot rather than shifting 313 down, which is why the
  // expected array is {310, 311, 0, 313}.
  s.Op(62).Text8("a").U16(312);            // unbind frees the third slot
  s.Op(57).Text8("").U16(315);             // empty name binds nothing
  // Neither the empty literal name nor the empty text held in 316 binds anything; the all-zero
  // release table below checks this.
  s.SetText(316, "").Op(59).U16(316).U16(317);
  s.Op(58).Text8("\xE9").U16(318);         // upper-cased as unsigned ASCII only
  auto root = RunScript(s);
  // Tables are indexed by the upper-cased key byte, so the name "a" lands at 'A'.
  const auto& slots = root->keyTables[InterfaceRoot::kPressTable]['A'];
  EXPECT_EQ(slots, (std::array<uint16_t, 4>{310, 311, 0, 313}));
  for (const auto& key : root->keyTables[InterfaceRoot::kReleaseTable])
    EXPECT_EQ(key, (std::array<uint16_t, 4>{}));
  // 0xE9 lies outside ASCII, so it is not upper-cased and stays at index 0xE9.
  EXPECT_EQ(root->keyTables[InterfaceRoot::kHoldTable][0xE9][0], 318);
}

TEST(Script, TimedStatementAcrossTheClockWrapFiresOnce) {
  ScriptBuilder s;
  s.Window(1).Op(44).U16(kA).U32(100).SetInt(kB, 0);  // re-armed on every run
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.windowCount = 1;
  skin.parents = {0};
  skin.script = s.Bytes();
  InterfaceRoot root(800, 600, "t", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  int fired = 0;
  // The clock starts 51 ms before the 32-bit wrap. Frame 6 reaches 0xFFFFFFFF - 50 + 60 = 2^32 +
  // 9, which wraps to 9. The 20 frames 10 ms apart thus straddle the wrap, and the timed statement
  // must still fire exactly once.
  uint32_t now = 0xFFFFFFFFu - 50;
  for (int frame = 0; frame < 20; ++frame, now += 10) {
    root.settingsChanged = true;  // a setting changes every frame: the script re-arms
    root.ApplySettingChanges(now);
    if (root.SettingBool(kA)) {
      ++fired;
      // kA is cleared after each sighting, so any second firing would set it again and be counted.
      root.SettingAt(kA)->Clear();
    }
  }
  EXPECT_EQ(fired, 1);
}

TEST(Script, WindowStatementsAndTheMouse) {
  ScriptBuilder s;
  s.Window(2).SetInt(5, 1).SetFloat(25, 0.5f).SetInt(26, 3);  // saved into window 2 when leaving it
  s.Window(900);              // out of range: none until the next window statement
  // This statement arrives while no window is current after the out-of-range one. The x checks on
  // windows 0 and 2 confirm that no window took it.
  s.Op(3).I16(1).I16(1);
  s.Window(1).Op(14).Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  s.Op(106).U16(kA).U16(3);   // copy setting 3 (mouse inside, edges included)
  s.Op(106).U16(kB).U16(4);   // copy setting 4 (window under the mouse)
  // Mouse at design (100, 50): window 1's top-left corner.
  auto root = RunScript(s, 2, [](InterfaceRoot& r) {
    r.Window(1).x = 100;
    r.Window(1).y = 50;
    r.Window(1).width = r.Window(1).height = 100;
    // Pixel (200, 100) is design (100, 50) at the 2:1 scale, exactly window 1's top-left corner.
    r.UpdateMousePosition(200, 100);
  });
  // On the same corner, setting 3 counts the edge as inside, while setting 4 and HitTestWindows
  // count it as outside.
  EXPECT_TRUE(root->SettingBool(kA));
  EXPECT_FALSE(root->SettingBool(kB));
  EXPECT_EQ(root->HitTestWindows(), 0) << "an edge is outside for the hit test";
  EXPECT_TRUE(root->Window(2).storedFlag);
  EXPECT_FLOAT_EQ(root->Window(2).storedFloat, 0.5f);
  EXPECT_EQ(root->Window(2).storedSmallInt, 3);
  EXPECT_EQ(root->Window(0).x, 0.0f) << "no window took the out-of-range statement";
  EXPECT_EQ(root->Window(2).x, 0.0f);
  // Pixel (202, 102) is design (101, 51), one unit inside the corner, so window 1 is now hit.
  root->UpdateMousePosition(202, 102);
  EXPECT_EQ(root->HitTestWindows(), 1);
  root->Window(1).storedFlag = 1;
  EXPECT_EQ(root->HitTestWindows(), 0) << "a stored flag hides the window";
}

TEST(Script, MappingsWithEmptyRanges) {
  ScriptBuilder s;
  s.SetFloat(kA, 5.0f);
  // With lo == hi, a linear map would divide by zero. The expected x is instead p0 = 30.
  s.Window(1).Op(4).U16(kA).F32(2.0f).F32(2.0f).I16(30).I16(60);    // hi == lo gives p0
  // 5 is halfway through 0 to 10, so y = 0 + 0.5 * 100 = 50.
  s.Op(5).U16(kA).F32(0.0f).F32(10.0f).I16(0).I16(100);              // y := 50
  // With both pixel ends at 10 the fraction is 0, so the result is the range start, 1.0.
  s.Op(39).U16(kB).F32(1.0f).F32(3.0f).I16(10).I16(10);              // p1 == p0: f = 0
  s.Op(40).U16(303).F32(0.0f).F32(1.0f).I16(0).I16(100);             // mouse y 150 - 50: 1.0
  // Pixel (400, 300) is design (200, 150) at the 2:1 scale.
  auto root = RunScript(s, 1, [](InterfaceRoot& r) { r.UpdateMousePosition(400, 300); });
  EXPECT_EQ(root->Window(1).x, 30.0f);
  EXPECT_EQ(root->Window(1).y, 50.0f);
  EXPECT_FLOAT_EQ(root->SettingAt(kB)->GetFloat(), 1.0f);
  EXPECT_FLOAT_EQ(root->SettingAt(303)->GetFloat(), 1.0f);
}

TEST(Script, DragSettingUsesThePixelThreshold) {
  // A 2-pixel move leaves the drag setting false and a 3-pixel move sets it, so the threshold lies
  // between the two.
  for (int dx : {2, 3}) {
    ScriptBuilder s;
    s.Window(0);
    auto root = RunScript(s, 0, [dx](InterfaceRoot& r) {
      // The drag is tested in game, with the left button pressed before the mouse moves.
      r.inGame = true;
      r.OnLeftButtonDown(false);
      r.UpdateMousePosition(r.mouseX + dx, r.mouseY);
    });
    EXPECT_EQ(root->SettingBool(SettingIndex::kDragBeyondThreshold), dx == 3) << dx;
  }
  EXPECT_FALSE(IsDragBeyondThreshold(3, 0, 1, 0, 4));
  // INT_MAX and INT_MIN are 2^32 - 1 apart, more than an int32 holds. The expected true shows the
  // distance is found without wrapping to a small value.
  EXPECT_TRUE(IsDragBeyondThreshold(INT_MAX, 0, INT_MIN, 0, 4));
}

TEST(Script, PulsesOfOneClickAreClearedAfterTheRun) {
  ScriptBuilder s;
  s.SetInt(kA, 1, {12});  // a middle click seen by this run only
  auto root = RunScript(s, 0, [](InterfaceRoot& r) { r.OnMiddleButtonDown(); r.OnMiddleButtonUp(); });
  EXPECT_EQ(root->SettingAt(kA)->GetInt(), 1);
  // After the run, every pulse setting from 9 to 15 reads false again, while settings 27 to 30
  // keep the value 1.
  for (uint16_t pulse = 9; pulse <= 15; ++pulse) EXPECT_FALSE(root->SettingBool(pulse)) << pulse;
  for (uint16_t one = 27; one <= 30; ++one) EXPECT_EQ(root->SettingAt(one)->GetInt(), 1);
  root->SettingAt(kA)->Clear();
  root->settingsChanged = true;
  // This second run has no new click, so condition 12 is false and kA keeps the cleared 0.
  root->ApplySettingChanges(2000);
  EXPECT_EQ(root->SettingAt(kA)->GetInt(), 0);
}

TEST(Script, HintTextAndToggle) {
  ScriptBuilder s;
  // The 600-character hint is cut to kMaxHintLength, both as the shown hint and in the copy that
  // opcode 43 writes into kA.
  s.Op(41).Text16(std::string(600, 'h')).Op(43).U16(kA);
  // kB starts false, so the toggle makes it true, and that change marks settingsChanged.
  s.Op(34).U16(kB);
  auto root = RunScript(s);
  EXPECT_EQ(root->HintText().size(), InterfaceRoot::kMaxHintLength);
  EXPECT_EQ(root->SettingAt(kA)->GetString()->size(), InterfaceRoot::kMaxHintLength);
  EXPECT_TRUE(root->SettingBool(kB));
  EXPECT_TRUE(root->settingsChanged);
}

TEST(Script, PlayerNamesReadToTheirTerminator) {
  ScriptBuilder s;
  // kA = 1 picks player 1, whose name is read up to its NUL. 303 = -1 picks a player beyond the
  // list.
  s.SetInt(kA, 1).Op(50).U16(kA).U16(kB).SetInt(303, -1).Op(50).U16(303).U16(304);
  auto root = RunScript(s, 0, [](InterfaceRoot& r) {
    r.inGame = true;
    r.playerNames.resize(2);
    // Filling with 'z' first makes the bytes after the terminator non-zero, so any read past the
    // NUL would show in the name.
    r.playerNames[1].fill('z');
    std::memcpy(r.playerNames[1].data(), "Ada\0", 4);
  });
  EXPECT_EQ(*root->SettingAt(kB)->GetString(), "Ada");
  EXPECT_EQ(root->SettingAt(304)->GetInt(), 0) << "-1 compares unsigned: beyond the players";
}

TEST(Windows, RectanglesAndParents) {
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.windowCount = 5;
  skin.parents = {0, 1, 4, 3, 9};  // 3 -> 4 -> 3 is a cycle; 9 is out of range
  InterfaceRoot root(800, 600, "t", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  EXPECT_EQ(root.Window(2).parent, 1);
  // Window 3's parent 4 would close the cycle 3 -> 4 -> 3, so window 3 falls back to 0 while
  // window 4 keeps 3. Window 5's parent 9 is out of range and also becomes 0.
  EXPECT_EQ(root.Window(3).parent, 0);
  EXPECT_EQ(root.Window(4).parent, 3);
  EXPECT_EQ(root.Window(5).parent, 0);

  WindowRecord& w1 = root.Window(1);
  w1.x = 10;
  w1.width = 100;
  w1.height = 50;
  WindowRecord& w2 = root.Window(2);
  w2.x = 20;
  // Negative sizes are measured from the parent's far edges. The left edge is 10 + 20 = 30. Width
  // -1 reaches the parent's right edge: 110 - 30 = 80. Height -5 ends 4 short of the parent's
  // bottom: 50 - 4 = 46.
  w2.width = -1;
  w2.height = -5;
  const WindowRect r2 = root.GetWindowRect(2);
  EXPECT_EQ(r2.x, 30.0f);
  EXPECT_EQ(r2.width, 80.0f) << "reaches the parent's right edge at 110";
  EXPECT_EQ(r2.height, 46.0f);
  // anchorX 0.5 measures x from the parent's middle: 10 + 0.5 * 100 + 20 = 80. The y values add
  // up: 6 + 4 = 10.
  w2.anchorX = 0.5f;
  w2.y = 4;
  w1.y = 6;
  const WindowRect nested = root.GetWindowRect(2);
  EXPECT_EQ(nested.x, 80.0f);
  EXPECT_EQ(nested.y, 10.0f);
  // An unknown window index gives an empty rectangle.
  EXPECT_EQ(root.GetWindowRect(99).width, 0.0f);
}

TEST(Windows, AnimationFramesAndTheirTextures) {
  SkinFile skin;
  skin.textures.resize(2);
  // Animation 9 has a 100 ms period and three frames starting at 0, 40 and 70 ms, with textures 0,
  // 1 and 5.
  skin.animations[9].periodMs = 100;
  skin.animations[9].frameCount = 3;
  skin.animations[9].frames = {{0, 0, 0, 0, 1, 1}, {40, 1, 0, 0, 1, 1}, {70, 5, 0, 0, 1, 1}};
  skin.animations[3].frameCount = -4;
  InterfaceRoot root(800, 600, "t", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  EXPECT_EQ(root.AnimationFrame(9, 40, false)->texture, 0) << "a frame starting at the time is not shown yet";
  EXPECT_EQ(root.AnimationFrame(9, 41, false)->texture, 1);
  EXPECT_EQ(root.AnimationFrame(9, 71, false), nullptr) << "texture 5 lies beyond the table";
  // With the third argument true, 150 is taken within the 100 ms period as 50. That falls in the
  // frame starting at 40, which uses texture 1.
  EXPECT_EQ(root.AnimationFrame(9, 150, true)->texture, 1);
  // A negative frame count, and an animation with no frames set, both give no frame.
  EXPECT_EQ(root.AnimationFrame(3, 10, true), nullptr);
  EXPECT_EQ(root.AnimationFrame(20, 10, true), nullptr);
}

TEST(SharedRecords, GameStateFourToSeven) {
  // The cases bound the range on both sides: 3 and 8 are outside, 4 and 7 inside. A first argument
  // of 0 gives false even for state 5.
  EXPECT_FALSE(IsGameStateFourToSeven(0, 5));
  EXPECT_FALSE(IsGameStateFourToSeven(1, 3));
  EXPECT_TRUE(IsGameStateFourToSeven(1, 4));
  EXPECT_TRUE(IsGameStateFourToSeven(2, 7));
  EXPECT_FALSE(IsGameStateFourToSeven(1, 8));
}

}  // namespace
