// The time line: what clicks send, the step choice, pings, and the draw list's places.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bytes/ByteWriter.h"
#include "host/ScenarioSettings.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "interface/SkinFile.h"
#include "panels/Timeline.h"
#include "session/LocalPlayerState.h"
#include "panels/UnitPanelLists.h"
#include "world/ModelDrawing.h"

using panels::DrawList;
using panels::UI_Timeline;

namespace {

// Message 64's payload for two players: the viewed player at `own`, the other at `other`.
using Marks = std::array<uint32_t, 8>;
constexpr Marks kNoMarks{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                         0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

std::vector<uint8_t> PlayerBlockBytes(uint8_t flags, double energy, uint32_t present, uint32_t own, uint32_t other,
                                      const Marks& marks = kNoMarks) {
  ByteWriter out;
  out.U8(flags).F64(energy).U32(present).U32(own).U32(other);
  for (uint32_t mark : marks) out.U32(mark);
  out.Raw(std::vector<uint8_t>{3, 1, 7, 0x21, 0x04, 0x42, 0x84});
  out.U16(0).U16(0).U16(3).U8(255);
  out.F32(0.0f);
  return out.Take();
}

// A root of 800 x 600 design units on an 800 x 600 screen, a scenario of 10 ticks per second
// and a 100-second time line (span 1,000 ticks), and the bar at (100, 50) sized 400 x 40.
class TimelineClicks : public ::testing::Test {
 protected:
  static constexpr float kX = 100.0f, kY = 50.0f, kW = 400.0f, kH = 40.0f;
  void SetUp() override {
    SkinFile skin;
    skin.designWidth = 800;
    skin.designHeight = 600;
    skin.settingCount = 700;
    root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    root->inGame = true;
    root->localPlayer = &player;
    scenario.ticksPerSecond = 10.0f;
    scenario.timelineLength = 100;
    scenario.horizon = 60;
    scenario.headerValue10 = 10;
    scenario.environmentValue = 2;
    scenario.players[0].present = 1;
    scenario.players[1].present = 1;
    root->commandLinks.scenario = &scenario;
    SetTimes(600, 500);
    timeline = std::make_unique<UI_Timeline>(*root, 8, 2000, 64);
    timeline->clock = [this] { return nowMs; };
    timeline->ComputeDrawList(kX, kY, kW, kH);
  }
  void SetTimes(uint32_t present, uint32_t own, uint8_t flags = 1, double energy = 100.0, const Marks& marks = kNoMarks) {
    bool paused = false;
    ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(flags, energy, present, own, present, marks), 0.0, paused));
  }
  // Puts the mouse at a fraction of the bar, in its middle row.
  void MouseAt(double fraction) {
    root->mouseX = static_cast<int32_t>(kX + kW * fraction);
    root->mouseY = static_cast<int32_t>(kY + kH / 2);
  }
  std::vector<PlayerCommand> Sent() {
    std::vector<PlayerCommand> sent(player.SentCommands().begin() + static_cast<long>(seen), player.SentCommands().end());
    seen = player.SentCommands().size();
    return sent;
  }
  // Sixty more frames send nothing.
  void ExpectQuietFrames() {
    for (int frame = 0; frame < 60; ++frame) {
      nowMs += 16;
      timeline->OnMouseMove();
      timeline->ComputeDrawList(kX, kY, kW, kH);
    }
    EXPECT_TRUE(Sent().empty());
  }
  static PlayerCommand Item(uint32_t kind, uint32_t value, uint16_t target = 0) {
    return PlayerCommand{kind, value, target, 0, 0, 0};
  }

  LocalPlayerState player{2, 0, 0};
  ScenarioSettings scenario;
  std::unique_ptr<InterfaceRoot> root;
  std::unique_ptr<UI_Timeline> timeline;
  uint32_t nowMs = 1000;
  size_t seen = 0;
};

}  // namespace

// The world's models, the unit panels, the time line and the minimap draw an owner in one colour;
// the sixteen entries are distinct and larger owner numbers take the neutral one.
TEST(PlayerColours, OneTableForWorldPanelsTimelineAndMinimap) {
  const world::PlayerColours& world = world::DefaultPlayerColours();
  for (uint32_t p = 0; p < 16; ++p) {
    const panels::Rgba c = panels::PlayerRgba(p);
    EXPECT_EQ(panels::PlayerRgba(world, p), c) << p;
    EXPECT_EQ((std::array<uint8_t, 4>{c.r, c.g, c.b, c.a}), world[p]) << p;
    for (uint32_t q = 0; q < p; ++q) EXPECT_NE(world[q], world[p]) << q << " " << p;
  }
  EXPECT_EQ(panels::PlayerRgba(16), panels::PlayerRgba(15));
  EXPECT_EQ(panels::PlayerRgba(0xFFFFFFFFu), panels::PlayerRgba(15));
}

TEST(TimelineSteps, ChoosesFromTheListAndKeepsLargeQuotients) {
  struct Case {
    int64_t seconds, count, step;
  } cases[] = {{0, 1, 1}, {7, 1, 10}, {901, 1, 901}, {900, 1, 900}, {100, 0, 120}, {600, 64, 10}, {-5, 3, 1}};
  for (const Case& c : cases) EXPECT_EQ(panels::ChooseStep(c.seconds, c.count), c.step) << c.seconds << "/" << c.count;
}

TEST(TimelineTicks, ClampToTheBarAndTwentyEightBits) {
  EXPECT_EQ(panels::TickAtFraction(0, 1000, 0.25), 250u);
  EXPECT_EQ(panels::TickAtFraction(100, 1000, -3.0), 100u);
  EXPECT_EQ(panels::TickAtFraction(100, 1000, 7.0), 1100u);
  EXPECT_EQ(panels::TickAtFraction(0, 0, 0.5), 1u) << "a span of 0 counts as 1";
  EXPECT_EQ(panels::TickAtFraction(0, int64_t{1} << 40, 1.0), static_cast<uint32_t>(panels::kMaxTick));
  EXPECT_EQ(panels::TickAtFraction(0, 1000, std::nan("")), 0u);
  EXPECT_DOUBLE_EQ(panels::FractionAtTick(1000, 1000, 0), -1.0) << "ticks before the start are signed";
}

TEST_F(TimelineClicks, LeftClickJumpsToTheClickedTimeClampedToTheBar) {
  struct Case {
    double fraction;
    uint32_t tick;
  } cases[] = {{0.25, 250}, {-0.5, 0}, {1.5, 1000}};
  for (const Case& c : cases) {
    MouseAt(c.fraction);
    timeline->OnLeftButtonDown(false);
    EXPECT_EQ(Sent(), std::vector<PlayerCommand>{Item(0, c.tick)}) << c.fraction;
    EXPECT_TRUE(timeline->flashOn);
    EXPECT_EQ(timeline->clickedTime, c.tick);
  }
  ExpectQuietFrames();
  EXPECT_FALSE(timeline->flashOn) << "the flash ends after 450 ms";
}

// The engine lands a jump on the multiple of the window (20 ticks) at or below the tick + 10
// and takes none at or before the time line's start or whose window reaches its end. A click
// at either end of the bar asks for the nearest tick it takes instead of one that jumps
// nowhere (and would only start the cooldown); between them the clicked tick goes as is. The
// flash stays where the click was.
TEST_F(TimelineClicks, ALeftClickAtEitherEndOfTheBarAsksForAJumpTheEngineTakes) {
  scenario.window = 20;
  struct Case {
    int64_t start;
    double fraction;
    uint32_t clicked, sent;
  } cases[] = {
      {0, 0.0, 0, 10},         // lands on 20, the first place more than half a window after 0
      {0, 0.25, 250, 250},
      {0, 1.0, 1000, 969},     // lands on 960, whose window ends at 980, before 1000
      {0, 0.975, 975, 969},
      {0, 0.96, 960, 960},
      {105, 0.0, 105, 110},    // a moved start: 120 is the first place after 115
      {105, 1.0, 1105, 1089},  // lands on 1080, whose window ends at 1100, before 1105
  };
  for (const Case& c : cases) {
    timeline->start = c.start;
    MouseAt(c.fraction);
    timeline->OnLeftButtonDown(false);
    EXPECT_EQ(Sent(), std::vector<PlayerCommand>{Item(0, c.sent)}) << c.start << " " << c.fraction;
    EXPECT_EQ(timeline->clickedTime, c.clicked);
  }
  timeline->start = 0;
}

TEST(TimelineTicks, AJumpTickWithinReachLandsInsideTheTimeLine) {
  // The engine's landing place for a tick, and whether it takes it.
  auto lands = [](int64_t tick, int64_t start, int64_t span, int64_t window) {
    const int64_t goal = (tick + window / 2) / window * window;
    return goal > start && goal + window < start + span;
  };
  for (int64_t start : {0, 1, 9, 10, 11, 19, 20, 333})
    for (int64_t tick = start; tick <= start + 200; ++tick) {
      const int64_t sent = panels::JumpTickWithinReach(tick, start, 200, 20);
      EXPECT_TRUE(lands(sent, start, 200, 20)) << start << " " << tick << " -> " << sent;
      EXPECT_TRUE(lands(sent, start + 10, 190, 20)) << "half a window clear of the start";
      if (lands(tick, start + 10, 190, 20)) {
        EXPECT_EQ(sent, tick) << start << " " << tick;
      }
    }
  EXPECT_EQ(panels::JumpTickWithinReach(5, 0, 1000, 0), 5) << "no window: as it is";
  EXPECT_EQ(panels::JumpTickWithinReach(5, 0, 40, 20), 5) << "no place inside: as it is";
}

// Once the engine took the local player out of the game (removed when its side fell, or
// resigned) it drops the player's time jumps: a click on the bar sends nothing and shows no
// flash, and the hover shows no time to jump to ("-0:35" at a quarter of the bar, 35 seconds
// before the present), so nothing on the bar says that a jump was made; the console says why,
// once per click. Another player's fall changes nothing.
TEST_F(TimelineClicks, APlayerOutOfTheGameGetsNoJumpFromTheBar) {
  EnsureConsoleWindows(*root);
  ASSERT_NE(ConsoleOutput(*root), nullptr);
  const TextRing& console = ConsoleOutput(*root)->ring;
  const struct {
    const char* name;
    uint16_t defeatMask, victoryMask;
    bool out;
  } cases[] = {{"in the game", 0, 0, false},
               {"the other side fell", 2, 0, false},
               {"removed", 1, 0, true},
               {"resigned", 0, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.defeatMask = c.defeatMask;
    player.victoryMask = c.victoryMask;
    EXPECT_EQ(player.OutOfTheGame(), c.out);
    const size_t linesBefore = console.CurrentLine();
    timeline->flashOn = false;
    MouseAt(0.25);
    timeline->OnMouseMove();
    bool hoverText = false;
    for (const panels::DrawText& t : timeline->ComputeDrawList(kX, kY, kW, kH).texts) hoverText = hoverText || t.text == "-0:35";
    EXPECT_EQ(hoverText, !c.out);
    timeline->OnLeftButtonDown(false);
    timeline->OnRightButtonDown();
    const std::vector<PlayerCommand> sent = Sent();
    EXPECT_EQ(sent.empty(), c.out);
    EXPECT_EQ(timeline->flashOn, !c.out);
    EXPECT_FALSE(root->targeting);
    ASSERT_EQ(console.CurrentLine(), linesBefore + (c.out ? 2 : 0));
    for (size_t line = linesBefore; line < console.CurrentLine(); ++line)
      EXPECT_EQ(console.Line(line), InterfaceRoot::kOutOfTheGameText);
  }
}

// While the engine's jump cooldown runs (the block's first flag clear, the cursors grey) it
// drops a jump: the click still goes out, the flag may be a message behind, and the console
// says why the view is likely to stay. F1-F8 say why a mark's jump cannot be taken: a mark
// not set, one off the time line (the engine takes only marks strictly inside it), or the
// cooldown. Setting a mark (Ctrl) and a jump that can be taken say nothing.
TEST_F(TimelineClicks, AJumpTheEngineWillNotTakeSaysWhyOnTheConsole) {
  EnsureConsoleWindows(*root);
  ASSERT_NE(ConsoleOutput(*root), nullptr);
  const TextRing& console = ConsoleOutput(*root)->ring;
  auto newLines = [&, seenLines = console.CurrentLine()]() mutable {
    std::vector<std::string> lines;
    for (; seenLines < console.CurrentLine(); ++seenLines) lines.emplace_back(console.Line(seenLines));
    return lines;
  };
  const std::vector<std::string> cooldown{InterfaceRoot::kJumpCooldownText};
  MouseAt(0.25);
  for (uint8_t flags : {1, 0}) {
    SetTimes(600, 500, flags);
    timeline->OnLeftButtonDown(false);
    EXPECT_EQ(Sent(), std::vector<PlayerCommand>{Item(0, 250)}) << int{flags};
    EXPECT_EQ(newLines(), flags != 0 ? std::vector<std::string>{} : cooldown);
  }
  const struct {
    const char* name;
    uint8_t flags;
    uint32_t mark;
    std::vector<std::string> said;
  } cases[] = {
      {"taken", 1, 300, {}},
      {"not set", 1, 0xFFFFFFFFu, {"Time mark 3 is not set: Ctrl+F3 sets it at the viewed moment"}},
      {"at the start", 1, 0, {"Time mark 3 is no longer on the time line"}},
      {"at the end", 1, 1000, {"Time mark 3 is no longer on the time line"}},
      {"cooldown", 0, 300, cooldown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Marks marks = kNoMarks;
    marks[2] = c.mark;
    SetTimes(600, 500, c.flags, 100.0, marks);
    root->SendFunctionKeyCommand(2, false);
    EXPECT_EQ(Sent(), std::vector<PlayerCommand>{Item(7, 2)});
    EXPECT_EQ(newLines(), c.said);
    root->SendFunctionKeyCommand(2, true);
    EXPECT_EQ(Sent(), std::vector<PlayerCommand>{Item(6, 2)});
    EXPECT_EQ(newLines(), std::vector<std::string>{});
  }
}

TEST_F(TimelineClicks, TimeTargetBeforeTheViewedTimeAlsoJumpsHalfASecondEarlier) {
  player.AddToSelection(40);
  player.AddToSelection(41);
  root->targeting = true;
  root->pendingCommandKind = 8;
  root->captureMode = 1;
  MouseAt(0.25);  // tick 250, before the viewed time 500
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Item(5, 250, 40), Item(5, 250, 41), Item(1, 245)}));
  EXPECT_FALSE(root->targeting);
  EXPECT_EQ(root->captureMode, 0);
  ExpectQuietFrames();

  // At the start: the step back stops at start + 2 and never wraps.
  root->targeting = true;
  MouseAt(0.0);
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Item(5, 0, 40), Item(5, 0, 41), Item(1, 2)}));

  // After the viewed time: the time command only.
  root->targeting = true;
  MouseAt(0.75);
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Item(5, 750, 40), Item(5, 750, 41)}));
}

TEST_F(TimelineClicks, OtherPendingKindsSendNothingAndEndTargeting) {
  for (int32_t kind : {5, 6}) {
    root->targeting = true;
    root->pendingCommandKind = kind;
    MouseAt(0.5);
    timeline->OnLeftButtonDown(false);
    EXPECT_TRUE(Sent().empty()) << kind;
    EXPECT_FALSE(root->targeting);
  }
}

TEST_F(TimelineClicks, RightClickWhileCapturingOnlyFlashes) {
  root->captureMode = 1;
  MouseAt(1.5);
  timeline->OnRightButtonDown();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(timeline->flashOn);
  EXPECT_EQ(timeline->clickedTime, 1000u) << "the tick is clamped even though the fraction is not";
  ExpectQuietFrames();
}

TEST_F(TimelineClicks, TargetingBeganSetsTheHoverFractionUnlessAlreadyTimeTargeting) {
  timeline->hoverFraction = 0.3f;
  timeline->TargetingBegan();
  EXPECT_FLOAT_EQ(timeline->hoverFraction, 1.0f);
  timeline->hoverFraction = 0.3f;
  root->targeting = true;
  root->pendingCommandKind = 8;
  timeline->TargetingBegan();
  EXPECT_FLOAT_EQ(timeline->hoverFraction, 0.3f);
}

TEST_F(TimelineClicks, ReactionFortyOneBeginsTimeTargetingWithTheHoverAtTheEnd) {
  const std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  root->reactionLinks.game = game.get();
  root->reactionLinks.timeTargetingBegins = [this] { timeline->TargetingBegan(); };
  timeline->hoverFraction = 0.3f;
  root->SettingAt(41)->SetIntRaw(1);
  BuiltInReactions::Run(*root);
  EXPECT_TRUE(root->targeting);
  EXPECT_EQ(root->pendingCommandKind, 8);
  EXPECT_FLOAT_EQ(timeline->hoverFraction, 1.0f);
  // Already time targeting: the hover fraction stays.
  timeline->hoverFraction = 0.3f;
  root->SettingAt(41)->SetIntRaw(1);
  BuiltInReactions::Run(*root);
  EXPECT_FLOAT_EQ(timeline->hoverFraction, 0.3f);
}

TEST_F(TimelineClicks, PingsKeepTheNewestFourAndIgnoreUnknownPlayers) {
  for (uint32_t k = 0; k < 5; ++k) {
    nowMs = 1000 + k;
    timeline->AddPing(1);
  }
  EXPECT_EQ(timeline->pingCounts[1], 4);
  EXPECT_EQ(timeline->pingTimes[1], (std::array<uint32_t, 4>{1004, 1003, 1002, 1001}));
  const auto before = timeline->pingCounts;
  timeline->AddPing(200);
  timeline->AddPing(15);
  EXPECT_EQ(timeline->pingCounts, before);
  // Pings older than the display time are pruned by drawing.
  nowMs = 1000 + 2003;  // ages 1999 to 2002 ms: the two older than 2000 ms go
  timeline->ComputeDrawList(kX, kY, kW, kH);
  EXPECT_EQ(timeline->pingCounts[1], 2);
}

TEST_F(TimelineClicks, LabelAndTickStepsFollowTheSkinParameters) {
  // 100 seconds: 100 / 64 = 1 -> step 1, 100 labels; 100 / 8 = 12 -> tick step 15.
  EXPECT_EQ(timeline->labelStep, 1);
  EXPECT_EQ(timeline->labelCount, 100);
  EXPECT_EQ(timeline->tickStep, 15);
  UI_Timeline zero(*root, 0, 0, 0);
  EXPECT_EQ(zero.labelStep, 120) << "a label count of 0 counts as 1";
  EXPECT_EQ(zero.tickStep, 120);
  EXPECT_EQ(zero.pingDisplayMs, 1u);
}

// --- The draw list

namespace {

const panels::DrawQuad* FindQuad(const DrawList& list, panels::Rgba colour) {
  for (const panels::DrawQuad& q : list.quads)
    if (q.top == colour && q.animation < 0) return &q;
  return nullptr;
}

}  // namespace

TEST_F(TimelineClicks, PresentBandAndPlayerMarkersStandAtTheirFractions) {
  SetTimes(600, 250);
  const DrawList list = timeline->ComputeDrawList(kX, kY, kW, kH);
  const panels::DrawQuad* band = FindQuad(list, {0, 0, 255, 92});
  ASSERT_NE(band, nullptr);
  EXPECT_FLOAT_EQ((band->x0 + band->x1) / 2, kX + kW * 0.6f);
  EXPECT_FLOAT_EQ(band->y0, kY);
  EXPECT_FLOAT_EQ(band->y1, kY + kH);
  // Player 0 (viewed) at 250, player 1 at the present: two markers in their colours.
  const panels::DrawQuad* own = FindQuad(list, panels::PlayerRgba(0));
  const panels::DrawQuad* other = FindQuad(list, panels::PlayerRgba(1));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_FLOAT_EQ((own->x0 + own->x1) / 2, kX + kW * 0.25f);
  EXPECT_FLOAT_EQ((other->x0 + other->x1) / 2, kX + kW * 0.6f);
  EXPECT_GT(own->x1 - own->x0, other->x1 - other->x0) << "the viewed player's marker is wider";
}

// A player's colour changed in the game's scenario (as the level editor changes it) is the
// colour the time line and the unit panels draw that player in, as the world's models do;
// without a game the panels keep the default table.
TEST_F(TimelineClicks, PlayersAreDrawnInTheColoursOfTheGamesScenario) {
  const world::PlayerColours defaults = world::DefaultPlayerColours();
  EXPECT_EQ(panels::PanelPlayerColours(*root), defaults);
  const std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  root->reactionLinks.game = game.get();
  ScenarioPlayerRecord& changed = game->EditableScenario().players[1];
  changed.present = 1;
  changed.playerBytes = {10, 200, 30};
  ASSERT_NE(defaults[1], (std::array<uint8_t, 4>{10, 200, 30, 255}));
  world::PlayerColours expected = defaults;
  expected[1] = {10, 200, 30, 255};
  EXPECT_EQ(panels::PanelPlayerColours(*root), expected);
  game->timelineStart = 0;
  SetTimes(600, 250);
  const DrawList list = timeline->ComputeDrawList(kX, kY, kW, kH);
  const panels::DrawQuad* other = FindQuad(list, {10, 200, 30, 255});
  ASSERT_NE(other, nullptr) << "the other player's marker in its changed colour";
  EXPECT_FLOAT_EQ((other->x0 + other->x1) / 2, kX + kW * 0.6f);
  EXPECT_EQ(FindQuad(list, panels::PlayerRgba(1)), nullptr) << "no marker in the default colour";
  EXPECT_NE(FindQuad(list, panels::PlayerRgba(0)), nullptr) << "the viewed player keeps its colour";
}

// With a client game the window starts at the game's start, which follows the present: the
// bar shows start .. start + span, and clicks send ticks from that start.
TEST_F(TimelineClicks, TheWindowStartsWhereTheClientGameSaysTheTimeLineStarts) {
  const std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  root->reactionLinks.game = game.get();
  game->timelineStart = 2000;
  SetTimes(2600, 2250);
  EXPECT_EQ(timeline->Inputs(kX, kY, kW, kH).start, 2000);
  const DrawList list = timeline->ComputeDrawList(kX, kY, kW, kH);
  const panels::DrawQuad* band = FindQuad(list, {0, 0, 255, 92});
  ASSERT_NE(band, nullptr);
  EXPECT_FLOAT_EQ((band->x0 + band->x1) / 2, kX + kW * 0.6f);
  const panels::DrawQuad* own = FindQuad(list, panels::PlayerRgba(0));
  ASSERT_NE(own, nullptr);
  EXPECT_FLOAT_EQ((own->x0 + own->x1) / 2, kX + kW * 0.25f);
  struct Case {
    double fraction;
    uint32_t tick;
  } cases[] = {{0.25, 2250}, {-0.5, 2000}, {1.5, 3000}};
  for (const Case& c : cases) {
    MouseAt(c.fraction);
    timeline->OnLeftButtonDown(false);
    EXPECT_EQ(Sent(), std::vector<PlayerCommand>{Item(0, c.tick)}) << c.fraction;
  }
  // A time target at the start steps back no further than start + 2.
  player.AddToSelection(40);
  root->targeting = true;
  root->pendingCommandKind = 8;
  MouseAt(0.0);
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Item(5, 2000, 40), Item(1, 2002)}));
  // The right click's jump too.
  MouseAt(0.5);
  timeline->OnRightButtonDown();
  EXPECT_EQ(timeline->clickedTime, 2500u);
}

TEST_F(TimelineClicks, PlayersAtOneTimeShareASlicedMarker) {
  SetTimes(600, 600);
  const DrawList list = timeline->ComputeDrawList(kX, kY, kW, kH);
  const panels::DrawQuad* own = FindQuad(list, panels::PlayerRgba(0));
  const panels::DrawQuad* other = FindQuad(list, panels::PlayerRgba(1));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_FLOAT_EQ(own->y0, kY);
  EXPECT_FLOAT_EQ(own->y1, kY + kH / 2);
  EXPECT_FLOAT_EQ(other->y0, kY + kH / 2);
  EXPECT_FLOAT_EQ(other->y1, kY + kH);
}

TEST(TimelineLimit, EndsWhereTheFormulaSays) {
  panels::TimelineInputs in;
  in.present = 1000;
  in.valueA = 60;
  in.valueB = 10;
  in.valueF = 10.0;
  in.valueD = 2;
  // Setting 282 off: P - (A - B) F (1 - 1/D) = 1000 - 500 x 0.5.
  EXPECT_DOUBLE_EQ(panels::UnchangeableLimit(in), 750.0);
  in.valueD = 0;  // counts as 1: the whole window can change
  EXPECT_DOUBLE_EQ(panels::UnchangeableLimit(in), 1000.0);
  in.valueD = 2;
  in.limitByEnergy = true;
  in.energy = 50.0;
  in.costValue = 10;
  in.selectedUnits = 0;  // counts as 1
  // e = 5, r = 500 / (5 x 2) + 100 = 150, depth = 600 - 150 = 450.
  EXPECT_DOUBLE_EQ(panels::UnchangeableLimit(in), 550.0);
  in.energy = 1e9;  // energy to spare: the depth nears (A - B) F
  EXPECT_NEAR(panels::UnchangeableLimit(in), 500.0, 1e-3);
  in.valueB = 70;  // B beyond A: the depth falls below 0 and the limit is the present
  EXPECT_DOUBLE_EQ(panels::UnchangeableLimit(in), 1000.0);
  in.valueB = 10;
  in.energy = 0.0;  // no energy: the present
  EXPECT_DOUBLE_EQ(panels::UnchangeableLimit(in), 1000.0);
  in.energy = 50.0;
  in.costValue = 0;  // no cost: the widest region
  EXPECT_DOUBLE_EQ(panels::UnchangeableLimit(in), 400.0);
}

TEST(TimelineList, HugeSpansAndZeroParametersStayBounded) {
  panels::TimelineInputs in;
  in.width = 400;
  in.height = 40;
  in.span = int64_t{1} << 40;
  in.ticksPerSecond = 0;
  in.labelStep = 0;
  in.labelCount = int64_t{1} << 40;
  in.tickStep = 0;
  in.present = 12345;
  const DrawList list = panels::ComputeTimelineDrawList(in);
  // At most 1,000 labels each side of the present and 1,000 clock ticks, plus "present".
  EXPECT_LE(list.texts.size(), 3001u);
  EXPECT_LE(list.lines.size(), 3001u);
  in.width = 0;
  EXPECT_TRUE(panels::ComputeTimelineDrawList(in).quads.empty());
}

TEST(TimelineList, CursorsAreGreyWhileAJumpWouldBeRefused) {
  panels::TimelineInputs in;
  in.width = 160;
  in.height = 10;
  in.span = 100;
  in.cursorTimes = {50};
  in.cursorPalette = {{255, 0, 0, 188}};
  in.colourFlag = true;
  DrawList list = panels::ComputeTimelineDrawList(in);
  ASSERT_EQ(list.quads.front().animation, 13);
  EXPECT_EQ(list.quads.front().top, (panels::Rgba{255, 0, 0, 128}));
  EXPECT_FLOAT_EQ(list.quads.front().x1, 80.0f) << "the seam stands at the cursor";
  in.colourFlag = false;
  list = panels::ComputeTimelineDrawList(in);
  const int grey = static_cast<int>(0.299 * 255);
  EXPECT_EQ(list.quads.front().top,
            (panels::Rgba{static_cast<uint8_t>((3 * grey + 255) / 4), static_cast<uint8_t>(3 * grey / 4),
                          static_cast<uint8_t>(3 * grey / 4), 160}));
  in.cursorPalette.clear();  // no palette: no cursors
  list = panels::ComputeTimelineDrawList(in);
  for (const panels::DrawQuad& q : list.quads) EXPECT_NE(q.animation, 13);
}

// The time under the mouse is written in the rows of the labels above the bar and of the clock
// times below it, in place of those it would cover: no two texts of the list touch, none lies
// outside those two rows (the game skin shows "Paused" just under the clock row and its
// buttons just over the label row), and the hover's own texts are there.
TEST(TimelineList, TheHoverTextsTakeTheLabelRowsWithoutCoveringAnyLabel) {
  panels::TimelineInputs in;
  in.x = 160;
  in.y = 48;
  in.width = 480;
  in.height = 40;
  in.ticksPerSecond = 10;
  in.span = 1200;  // two minutes
  in.present = 0;
  in.playerTimes = {0};
  in.lineHeight = 12.0f;
  in.textScale = 8.0f;
  in.labelStep = 30;
  in.labelCount = 4;
  in.tickStep = 15;
  in.textWidth = [](std::string_view t) { return 7.0f * static_cast<float>(t.size()); };
  const struct {
    double fraction;
    const char* above;
    const char* below;
  } cases[] = {{0.5, "1:00", "0:01:00"},      // on "+60 sec" and on the clock's 0:01:00
               {0.125, "0:15", "0:00:15"},    // on a clock time between two labels
               {0.01, "0:01", "0:00:01"},     // on "present"
               {0.99, "1:58", "0:01:59"}};    // near the end, beyond the last label
  for (const auto& c : cases) {
    SCOPED_TRACE(c.above);
    in.mouseFractionX = static_cast<float>(c.fraction);
    in.mouseFractionY = 0.5f;
    const DrawList list = panels::ComputeTimelineDrawList(in);
    bool above = false, below = false;
    for (const panels::DrawText& t : list.texts) {
      EXPECT_GE(t.y, in.y - in.lineHeight / 2 - 0.01f) << t.text;  // the labels' baseline
      EXPECT_LE(t.y, in.y + in.height + in.lineHeight + 0.01f) << t.text;  // the clock's
      above = above || t.text == c.above;
      below = below || t.text == c.below;
    }
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);
    for (size_t i = 0; i < list.texts.size(); ++i) {
      for (size_t j = i + 1; j < list.texts.size(); ++j) {
        const panels::DrawText& a = list.texts[i];
        const panels::DrawText& b = list.texts[j];
        const bool rowsMeet = std::fabs(a.y - b.y) < in.lineHeight;
        const bool columnsMeet = a.x < b.x + in.textWidth(b.text) && b.x < a.x + in.textWidth(a.text);
        EXPECT_FALSE(rowsMeet && columnsMeet) << '"' << a.text << "\" and \"" << b.text << '"';
      }
    }
  }
}

// The clock times under the bar: from ten hours on a time is wider than the ticks are apart
// (at 10 units a character, "11:00:15" takes the 80 units between two ticks), so every other
// one is written and no two touch; every tick keeps its line. Below ten hours all are written.
TEST(TimelineList, ClockTimesThatWouldRunIntoEachOtherAreLeftOut) {
  panels::TimelineInputs in;
  in.x = 0;
  in.y = 48;
  in.width = 640;
  in.height = 40;
  in.ticksPerSecond = 10;
  in.span = 1200;  // two minutes
  in.lineHeight = 12.0f;
  in.textScale = 8.0f;
  in.labelStep = 30;
  in.labelCount = 4;
  in.tickStep = 15;
  in.textWidth = [](std::string_view t) { return 10.0f * static_cast<float>(t.size()); };
  const struct {
    int64_t startSecond;
    std::vector<std::string> written;
  } cases[] = {
      {0, {"0:00:15", "0:00:30", "0:00:45", "0:01:00", "0:01:15", "0:01:30", "0:01:45"}},
      {9 * 3600 + 59 * 60, {"9:59:15", "9:59:30", "9:59:45", "10:00:00", "10:00:30"}},
      {11 * 3600, {"11:00:15", "11:00:45", "11:01:15", "11:01:45"}},
      {100 * 3600, {"100:00:15", "100:00:45", "100:01:15", "100:01:45"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startSecond);
    in.start = c.startSecond * in.ticksPerSecond;
    in.present = in.start + 300;
    const DrawList list = panels::ComputeTimelineDrawList(in);
    const float clockRow = in.y + in.height + in.lineHeight;
    std::vector<std::string> written;
    std::vector<const panels::DrawText*> clock;
    for (const panels::DrawText& t : list.texts)
      if (std::fabs(t.y - clockRow) < 0.01f) {
        written.push_back(t.text);
        clock.push_back(&t);
      }
    EXPECT_EQ(written, c.written);
    for (size_t i = 1; i < clock.size(); ++i)
      EXPECT_GE(clock[i]->x, clock[i - 1]->x + in.textWidth(clock[i - 1]->text) + in.lineHeight / 8)
          << clock[i - 1]->text << " and " << clock[i]->text;
    size_t tickLines = 0;
    for (const panels::DrawLine& l : list.lines)
      if (std::fabs(l.y0 - (in.y + in.height - in.lineHeight / 2)) < 0.01f &&
          std::fabs(l.y1 - (in.y + in.height)) < 0.01f)
        ++tickLines;
    EXPECT_EQ(tickLines, 7u);
  }
}
