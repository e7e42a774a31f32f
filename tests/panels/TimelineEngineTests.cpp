// The time line against a real Tidewarden on the demo, unpaused, with the replay log on: after
// the jump cooldown a left click at 50 % sends one item 0 (the replay holds exactly that batch),
// kind 69 answers, the viewed player's time becomes the engine's rounded tick and its marker
// stands at that fraction, and the cursors are grey (jump not allowed) until the cooldown ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "DemoOnEngine.h"
#include "EngineHarness.h"
#include "SkinWindows.h"
#include "TestSupport.h"
#include "host/ReplayFile.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "net/MessageClient.h"
#include "panels/Minimap.h"
#include "panels/Timeline.h"
#include "session/ClientGame.h"
#include "session/ScenarioFiles.h"
#include "sys/Clock.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

const std::string kLevels = VORLEN_LEVELS_FOLDER;
const std::string kDemo = kLevels + "/demo.tsc";
constexpr float kX = 100.0f, kY = 50.0f, kW = 400.0f, kH = 40.0f;
constexpr uint16_t kViewAhead = 287, kViewBehind = 288;

struct SettingOutlet : ClientGameOutlet {
  std::vector<std::pair<uint16_t, int32_t>> settings;
  std::string text;
  int completeUpdates = 0;
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t, std::span<const uint8_t>, double) override {
    completeUpdates += mode == 1 ? 1 : 0;
  }
  void SetSettingInt(uint16_t index, int32_t value) override { settings.emplace_back(index, value); }
  void SetSettingString(uint16_t, std::string_view value) override { text += std::string(value) + ";"; }
  bool Saw(uint16_t index) const {
    for (const auto& s : settings)
      if (s.first == index && s.second != 0) return true;
    return false;
  }
};

std::vector<std::vector<uint8_t>> CommandBatches(const std::string& folder) {
  std::vector<std::vector<uint8_t>> batches;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".rrp") continue;
    ReplayFile file;
    std::string why;
    if (!LoadReplay(entry.path().string(), file, why)) continue;
    for (const ReplayRecord& r : file.records)
      if (r.event == kReplayEventMessage && r.kind == kCommandBatchKind) batches.push_back(r.data);
  }
  return batches;
}

// A root of 800 x 600 design units on as large a screen, in the game of the local player.
std::unique_ptr<InterfaceRoot> ProbeRoot(ClientGame& game) {
  std::unique_ptr<InterfaceRoot> root = skin_windows::EmptyGameRoot();
  root->localPlayer = &game.LocalPlayer();
  root->commandLinks.scenario = &game.Scenario();
  return root;
}

// Updates the game until `done` holds; false after the liveness limit (longer in the
// sanitizer build) or once the link is lost.
bool PumpUntil(ClientGame& game, const std::function<bool()>& done, uint32_t limitMs) {
  return PumpGameUntil(game, done, limitMs, [] {});
}

// The local player's viewed time; -1 before the engine has told it.
int64_t ViewedTime(const LocalPlayerState& player) {
  const std::vector<uint32_t>& times = player.Block().playerTimes;
  return player.LocalPlayer() < times.size() ? times[player.LocalPlayer()] : -1;
}

// Joins the demo's engine as anna, its messages going to `outlet`, and waits for the engine
// to tell the viewed time and a whole world update.
void JoinDemoAsAnna(DemoOnEngine& demo, SettingOutlet& outlet, MessageClient& client) {
  ClientGame& game = *demo.game;
  game.SetOutlet(&outlet);
  ASSERT_TRUE(client.Connect("127.0.0.1", demo.harness.EnginePort(), 0, "anna", &game.Files(), nullptr, 0, demo.keys[0]));
  game.SetEngine(&client);
  ASSERT_TRUE(PumpUntil(game, [&] { return ViewedTime(game.LocalPlayer()) >= 0 && outlet.completeUpdates > 0; }, 20000))
      << outlet.text << " " << demo.harness.EngineOutput();
}

TEST(TimelineOnEngine, AJumpAtHalfTheTimeLineReachesTheEngineAndTheCursorsWaitForTheCooldown) {
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, kDemo, "LogGameReplayData=1\nEnableFogOfWar=0\n"));
  engine_harness::EngineHarness& harness = demo.harness;
  ClientGame& game = *demo.game;
  LocalPlayerState& player = game.LocalPlayer();
  const std::unique_ptr<InterfaceRoot> probe = ProbeRoot(game);
  InterfaceRoot& root = *probe;
  panels::UI_Timeline timeline(root, 8, 2000, 6);
  const int64_t span = timeline.Span();
  ASSERT_EQ(span, static_cast<int64_t>(game.Scenario().PeriodTicks()));

  SettingOutlet outlet;
  MessageClient client;
  ASSERT_NO_FATAL_FAILURE(JoinDemoAsAnna(demo, outlet, client));
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) { return PumpUntil(game, done, limitMs); };
  const uint32_t own = player.LocalPlayer();
  auto viewedTime = [&] { return ViewedTime(player); };
  auto jumpAllowed = [&] { return timeline.Inputs(kX, kY, kW, kH).colourFlag; };
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game.paused; }, 10000))
      << "lost " << game.ConnectionLost() << " " << outlet.text << " " << harness.EngineOutput();
  // The scenario's cooldown: no jump before its tick.
  ASSERT_TRUE(until(jumpAllowed, 20000)) << "present " << player.Block().presentTime;
  const uint32_t cooldown = game.Scenario().jumpCooldown;

  // The left click at half the bar.
  root.mouseX = static_cast<int32_t>(kX + kW * 0.5f);
  root.mouseY = static_cast<int32_t>(kY + kH / 2);
  timeline.ComputeDrawList(kX, kY, kW, kH);
  const uint32_t presentAtClick = player.Block().presentTime;
  const int64_t before = viewedTime();
  timeline.OnLeftButtonDown(false);
  const uint32_t clicked = static_cast<uint32_t>(span / 2);
  EXPECT_EQ(timeline.clickedTime, clicked);

  // Kind 69 answers; the viewed time becomes the engine's tick, rounded to its window.
  ASSERT_TRUE(until([&] { return outlet.Saw(kViewAhead) || outlet.Saw(kViewBehind); }, 10000))
      << harness.EngineOutput();
  ASSERT_TRUE(until([&] { return std::llabs(viewedTime() - clicked) <= game.Scenario().window; }, 5000))
      << viewedTime() << " (was " << before << ")";
  const int64_t rounded = viewedTime();
  // Right after the jump a second one would be refused: the cursors are grey.
  EXPECT_FALSE(jumpAllowed());
  ASSERT_TRUE(until(jumpAllowed, 20000));
  // The grey lasted while the present went on (the engine counts the cooldown in its clock's
  // ticks, which message 64's present does not show one to one).
  EXPECT_GT(player.Block().presentTime, presentAtClick) << "cooldown " << cooldown;

  // The viewed player's marker stands at its time's fraction, in its colour.
  const int64_t now = viewedTime();
  const panels::DrawList list = timeline.ComputeDrawList(kX, kY, kW, kH);
  const double place = kX + kW * static_cast<double>(now) / static_cast<double>(span);
  const panels::Rgba colour = panels::PlayerRgba(own);
  bool marker = false;
  for (const panels::DrawQuad& q : list.quads)
    if (q.top.r == colour.r && q.top.g == colour.g && q.top.b == colour.b && q.top.a == 255 &&
        std::fabs((q.x0 + q.x1) / 2.0 - place) < 1.0)
      marker = true;
  EXPECT_TRUE(marker) << "no marker at " << place << " for tick " << now << " (jumped to " << rounded << ")";

  // The replay holds the one jump: item 0 with the clicked tick.
  const std::vector<std::vector<uint8_t>> expected{{1, 0, static_cast<uint8_t>(clicked), static_cast<uint8_t>(clicked >> 8),
                                                    static_cast<uint8_t>(clicked >> 16),
                                                    static_cast<uint8_t>(clicked >> 24)}};
  std::vector<std::vector<uint8_t>> batches;
  until([&] {
    batches = CommandBatches(harness.UserDataFolder() + "/replays");
    return !batches.empty();
  }, 10000);
  // A few more frames: no other batch follows.
  until([] { return false; }, 300);
  batches = CommandBatches(harness.UserDataFolder() + "/replays");
  EXPECT_EQ(batches, expected);
  game.SetOutlet(nullptr);
  harness.Kill();
}

// F1 before any mark is set says so. Ctrl+F1 while the game is paused (without a timeout,
// whose player information runs on): the engine says where the bookmark stands at once, so
// mark 1 shows on the bar while the game stays paused, instead of only once somebody lets it
// run again.
TEST(TimelineOnEngine, ABookmarkSetWhileTheGameIsPausedShowsItsMarkAtOnce) {
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, kDemo, "EnableFogOfWar=0\nPlayerInitialTimeouts=0\n"));
  engine_harness::EngineHarness& harness = demo.harness;
  ClientGame& game = *demo.game;
  LocalPlayerState& player = game.LocalPlayer();
  const std::unique_ptr<InterfaceRoot> probe = ProbeRoot(game);
  InterfaceRoot& root = *probe;
  panels::UI_Timeline timeline(root, 8, 2000, 6);
  SettingOutlet outlet;
  MessageClient client;
  ASSERT_NO_FATAL_FAILURE(JoinDemoAsAnna(demo, outlet, client));
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) { return PumpUntil(game, done, limitMs); };
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game.paused && player.Block().presentTime >= 20; }, 10000));
  ASSERT_TRUE(client.Send(38, {}));  // pause
  ASSERT_TRUE(until([&] { return game.paused; }, 10000));
  ASSERT_EQ(player.Block().bookmarks[0], 0xFFFFFFFFu);
  // F1 before the mark is set: the console says so.
  EnsureConsoleWindows(root);
  ASSERT_NE(ConsoleOutput(root), nullptr);
  const TextRing& console = ConsoleOutput(root)->ring;
  const size_t lines = console.CurrentLine();
  root.SendFunctionKeyCommand(0, false);
  ASSERT_EQ(console.CurrentLine(), lines + 1);
  EXPECT_EQ(console.Line(lines), "Time mark 1 is not set: Ctrl+F1 sets it at the viewed moment");

  root.SendFunctionKeyCommand(0, true);  // Ctrl+F1: bookmark 1 at the viewed moment
  ASSERT_TRUE(until([&] { return player.Block().bookmarks[0] != 0xFFFFFFFFu; }, 5000))
      << "no bookmark while paused; present " << player.Block().presentTime;
  EXPECT_TRUE(game.paused);
  // The paused present, where the view stands.
  const uint32_t present = player.Block().presentTime;
  EXPECT_EQ(player.Block().bookmarks[0], present);
  // Its mark: a line at the bookmark's place with " 1" under the bar.
  const panels::DrawList list = timeline.ComputeDrawList(kX, kY, kW, kH);
  const double place = kX + kW * static_cast<double>(present) / static_cast<double>(timeline.Span());
  bool line = false, label = false;
  for (const panels::DrawLine& l : list.lines)
    if (std::fabs(l.x0 - place) < 0.5 && l.x0 == l.x1 && l.y0 == kY && l.y1 == kY + kH) line = true;
  for (const panels::DrawText& t : list.texts)
    if (t.text == " 1") label = true;
  EXPECT_TRUE(line) << "no mark at " << place;
  EXPECT_TRUE(label);
  game.SetOutlet(nullptr);
  harness.Kill();
}

// The demo's files copied into `folder` with the horizon cut to three seconds (the engine's
// time line then starts moving 30 ticks into the game); the path of its ".tsc".
std::string DemoWithAShortHorizon(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(kLevels))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
  GameFilesDescription signature;
  ScenarioSettings settings;
  std::string error;
  EXPECT_TRUE(LoadScenarioEntryFile(kDemo, signature, error)) << error;
  EXPECT_TRUE(LoadScenarioSettings(kLevels + "/demo.scn", settings, error)) << error;
  settings.horizon = 3;
  settings.headerValue10 = 1;
  // The writers take every name absolute and store it relative to the folder.
  settings.scenarioFileName = folder + "/" + settings.scenarioFileName;
  settings.globalScriptFileName = folder + "/" + settings.globalScriptFileName;
  EXPECT_TRUE(WriteScnFile(settings, folder, folder + "/short.scn"));
  for (auto& entry : signature.entries) entry.name = folder + "/" + entry.name;
  signature.entries[GameFilesDescription::ScenarioSettingsFile].name = folder + "/short.scn";
  EXPECT_TRUE(WriteTscFile(signature, folder + "/short.tsc"));
  return folder + "/short.tsc";
}

// Once the present is more than the horizon into the game, the engine's time line no longer
// starts at tick 0. The bar follows it: its window starts at present - horizon, and a click a
// few seconds after that start reaches the engine as a tick inside its time line (from a bar
// still starting at 0 it would lie before the engine's start, and the engine would ignore it).
TEST(TimelineOnEngine, TheBarFollowsTheEnginesStartOnceThePresentPassesTheHorizon) {
  testing_support::TempDir folder;
  const std::string scenario = DemoWithAShortHorizon(folder.Path());
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, scenario, "EnableFogOfWar=0\n"));
  engine_harness::EngineHarness& harness = demo.harness;
  ClientGame& game = *demo.game;
  LocalPlayerState& player = game.LocalPlayer();
  const uint32_t horizon = game.Scenario().HorizonTicks();
  ASSERT_EQ(horizon, 30u);
  const std::unique_ptr<InterfaceRoot> probe = ProbeRoot(game);
  InterfaceRoot& root = *probe;
  root.reactionLinks.game = &game;
  panels::UI_Timeline timeline(root, 8, 2000, 6);
  const int64_t span = timeline.Span();

  SettingOutlet outlet;
  MessageClient client;
  ASSERT_NO_FATAL_FAILURE(JoinDemoAsAnna(demo, outlet, client));
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) { return PumpUntil(game, done, limitMs); };
  auto viewedTime = [&] { return ViewedTime(player); };
  EXPECT_EQ(game.timelineStart, 0u);
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game.paused; }, 10000)) << harness.EngineOutput();
  // Four horizons into the game, with a jump allowed.
  ASSERT_TRUE(until([&] { return player.Block().presentTime >= 4 * horizon && player.playerFlags[0] != 0; }, 30000))
      << "present " << player.Block().presentTime;
  const uint32_t present = player.Block().presentTime;
  const uint32_t start = game.timelineStart;
  EXPECT_GE(start + horizon, present) << "the start is within the horizon of the present";
  EXPECT_GT(start, 2 * horizon);
  const panels::TimelineInputs in = timeline.Inputs(kX, kY, kW, kH);
  EXPECT_EQ(in.start, start);

  // A click two horizons after the start: a tick ahead of the present, inside the engine's line.
  const double fraction = 2.0 * horizon / static_cast<double>(span);
  root.mouseX = static_cast<int32_t>(std::lround(kX + kW * fraction));
  root.mouseY = static_cast<int32_t>(kY + kH / 2);
  timeline.ComputeDrawList(kX, kY, kW, kH);  // the bar's rectangle, as a frame draws it
  timeline.OnLeftButtonDown(false);
  const uint32_t clicked = timeline.clickedTime;
  EXPECT_NEAR(static_cast<double>(clicked), start + 2.0 * horizon, static_cast<double>(span) / kW + 1.0);
  ASSERT_TRUE(until([&] { return outlet.Saw(kViewAhead) || outlet.Saw(kViewBehind); }, 10000))
      << "the engine ignored tick " << clicked << " (start " << start << ", present " << present << ") "
      << harness.EngineOutput();
  ASSERT_TRUE(until([&] { return std::llabs(viewedTime() - clicked) <= game.Scenario().window; }, 5000))
      << viewedTime() << " for tick " << clicked;
  game.SetOutlet(nullptr);
  harness.Kill();
}

// Pings of commands given in the past: the engine's kind 36 goes to both windows, the
// minimap's only with a map point. Each world update fills the unit table.
struct PingOutlet : ClientGameOutlet {
  world::UnitTable* table = nullptr;
  InterfaceRoot* root = nullptr;
  panels::UI_Timeline* timeline = nullptr;
  panels::UI_Map* minimap = nullptr;
  uint32_t mapWidth = 0, mapHeight = 0;
  int completeEnds = 0, timelinePings = 0;
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t tick, std::span<const uint8_t> data, double clock) override {
    table->ApplyWorldUpdate(data, mode == 1, clock, tick);
    if (mode == 1 && table->CompleteCursor() == 0 && table->EndIndex() > 0) ++completeEnds;
  }
  void EndWorldFrame() override { table->EndFrame(false); }
  void UpdateCommandButtons() override { root->UpdateCommandButtons(); }
  bool MapContains(uint16_t x, uint16_t y) const override { return x < mapWidth && y < mapHeight; }
  void AddMapPing(uint8_t player, uint16_t x, uint16_t y) override { minimap->AddPing(player, x, y); }
  void AddTimelinePing(uint8_t player, uint16_t, uint16_t) override {
    timeline->AddPing(player);
    ++timelinePings;
  }
};

// After a jump back, a move order flashes a ping on the time line; the minimap draws a diamond
// only when the engine also gives the map point.
void PingAfterAJumpBack(bool onMap) {
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(
      demo, kDemo,
      std::string("EnableFogOfWar=0\nDisplayPlayerCommandsInPast=1\nDisplayPlayerCommandsInPastOnMap=") +
          (onMap ? "1\n" : "0\n")));
  engine_harness::EngineHarness& harness = demo.harness;
  ClientGame& game = *demo.game;
  LocalPlayerState& player = game.LocalPlayer();
  std::string error;
  UnitModelSetOptions options;
  options.uploads = false;
  std::unique_ptr<UnitModelSet> models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
  ASSERT_TRUE(models) << error;
  world::ModelSetUnitTypes types(*models);
  world::UnitTable table(64, 64, 31, demo.playerCount, &types, &player, demo.session.Scenario().setup);

  const std::unique_ptr<InterfaceRoot> rootHolder = skin_windows::EmptyGameRoot();
  InterfaceRoot& root = *rootHolder;
  root.localPlayer = &player;
  root.commandLinks = {&table, models.get(), nullptr, &game.Scenario(), &game};
  ASSERT_TRUE(root.LoadCommandFilePath(kLevels + "/demo.uia", kLevels,
                                       static_cast<uint32_t>(models->types.types.size()), false, error))
      << error;
  root.SetSettingBool(255, 1);  // pings shown
  panels::UI_Timeline timeline(root, 8, 60000, 6);
  panels::UI_Map minimap(root, nullptr, nullptr, 60000);
  const int64_t span = timeline.Span();

  PingOutlet outlet;
  outlet.table = &table;
  outlet.root = &root;
  outlet.timeline = &timeline;
  outlet.minimap = &minimap;
  outlet.mapWidth = outlet.mapHeight = 64;
  game.SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", harness.EnginePort(), 0, "anna", &game.Files(), nullptr, 0, demo.keys[0]));
  game.SetEngine(&client);
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(game, done, limitMs, [&] {
      player.PruneSelection(game.frameClock);
      root.UpdateCommandButtons();
    });
  };
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << harness.EngineOutput();
  uint16_t own = 0;
  for (uint32_t s = table.FirstUnitSlot(); s < 64 && own == 0; ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (r.present && r.owner == 0 && r.type == 0) own = static_cast<uint16_t>(s);
  }
  ASSERT_NE(own, 0);
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game.paused; }, 10000));
  // Far enough into the game for a jump back, and past the cooldown.
  ASSERT_TRUE(until([&] { return player.Block().presentTime >= 80 && player.playerFlags[0] != 0; }, 20000));
  const uint32_t present = player.Block().presentTime;
  root.mouseX = static_cast<int32_t>(kX + kW * static_cast<float>(present - 40) / static_cast<float>(span));
  root.mouseY = static_cast<int32_t>(kY + kH / 2);
  timeline.ComputeDrawList(kX, kY, kW, kH);
  timeline.OnLeftButtonDown(false);
  auto viewed = [&]() -> int64_t {
    const std::vector<uint32_t>& times = player.Block().playerTimes;
    return times.empty() ? -1 : times[0];
  };
  ASSERT_TRUE(until([&] { return viewed() >= 0 && viewed() + 20 < player.Block().presentTime; }, 10000))
      << viewed() << " at present " << player.Block().presentTime;
  EXPECT_EQ(outlet.timelinePings, 0);

  // A move of the own unit in the past.
  player.AddToSelection(own);
  constexpr size_t kMove = 3;  // the demo's Move button
  ASSERT_TRUE(until([&] { return root.commandSet.buttons.size() > kMove && root.commandSet.buttons[kMove].available != 0; },
                    5000));
  const world::UnitRecord& r = table.Record(own);
  ASSERT_TRUE(root.IssueCommandByKind(6, (r.x + 3u) | (uint32_t{r.y} << 12), false));
  ASSERT_TRUE(until([&] { return outlet.timelinePings > 0; }, 5000)) << harness.EngineOutput();
  const panels::TimelineInputs in = timeline.Inputs(kX, kY, kW, kH);
  EXPECT_GT(in.pingCounts[0], 0);
  EXPECT_EQ(minimap.PingCount(), onMap ? 1u : 0u);
  if (onMap) {
    const panels::MinimapInputs map = minimap.Inputs(0, 0, 128, 128);
    ASSERT_EQ(map.pings.size(), 1u);
    EXPECT_EQ(map.pings[0].player, 0);
    EXPECT_LE(std::abs(static_cast<int>(map.pings[0].x) - static_cast<int>(r.x)), 2);
  }
  game.SetOutlet(nullptr);
  harness.Kill();
}

// A player who resigned is out of the game, and the engine drops whatever it sends: a click on
// the bar, F1 (to time mark 1) and Ctrl+F1 send nothing and say so on the console, and the
// hover offers no time. Once the engine is gone no jump reaches anything either, and the
// console says that instead.
TEST(TimelineOnEngine, OutOfTheGameOrWithoutTheEngineTheBarSaysWhyItSendsNothing) {
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, kDemo, "EnableFogOfWar=0\n"));
  engine_harness::EngineHarness& harness = demo.harness;
  ClientGame& game = *demo.game;
  LocalPlayerState& player = game.LocalPlayer();
  const std::unique_ptr<InterfaceRoot> probe = ProbeRoot(game);
  InterfaceRoot& root = *probe;
  root.reactionLinks.game = &game;
  EnsureConsoleWindows(root);
  ASSERT_NE(ConsoleOutput(root), nullptr);
  const TextRing& console = ConsoleOutput(root)->ring;
  panels::UI_Timeline timeline(root, 8, 2000, 6);
  SettingOutlet outlet;
  MessageClient client;
  ASSERT_NO_FATAL_FAILURE(JoinDemoAsAnna(demo, outlet, client));
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) { return PumpUntil(game, done, limitMs); };
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game.paused; }, 10000)) << harness.EngineOutput();
  root.mouseX = static_cast<int32_t>(kX + kW * 0.5f);
  root.mouseY = static_cast<int32_t>(kY + kH / 2);
  auto hoverOffered = [&] {
    timeline.ComputeDrawList(kX, kY, kW, kH);
    return timeline.Inputs(kX, kY, kW, kH).mouseFractionX >= 0.0f;
  };
  ASSERT_TRUE(hoverOffered());

  // Each refused press leaves the queue unsent and one console line.
  auto expectRefused = [&](const char* why) {
    const size_t sent = player.SentCommands().size();
    const size_t lines = console.CurrentLine();
    timeline.flashOn = false;
    timeline.OnLeftButtonDown(false);
    root.SendFunctionKeyCommand(0, false);
    root.SendFunctionKeyCommand(0, true);
    EXPECT_EQ(player.SentCommands().size(), sent);
    EXPECT_FALSE(timeline.flashOn);
    EXPECT_FALSE(hoverOffered());
    ASSERT_EQ(console.CurrentLine(), lines + 3);
    for (size_t line = lines; line < console.CurrentLine(); ++line) EXPECT_EQ(console.Line(line), why);
  };
  ASSERT_TRUE(client.Send(41, {}));  // resign
  ASSERT_TRUE(until([&] { return player.OutOfTheGame(); }, 10000)) << harness.EngineOutput();
  expectRefused(InterfaceRoot::kOutOfTheGameText);

  harness.Kill();
  ASSERT_TRUE(PumpGameUntil(game, [&] { return game.ConnectionLost(); }, 10000, [] {}));
  expectRefused(InterfaceRoot::kNoEngineLinkText);
  game.SetOutlet(nullptr);
}

TEST(TimelineOnEngine, ACommandInThePastFlashesAPingOnTheTimeLineOnly) { PingAfterAJumpBack(false); }
TEST(TimelineOnEngine, ACommandInThePastAlsoPingsTheMinimapWhenTheMapPointIsShown) { PingAfterAJumpBack(true); }

}  // namespace
