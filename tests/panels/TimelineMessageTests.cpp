// The time line's and the minimap's clicks on the wire: a stand-in engine (a message server on
// 127.0.0.1) receives exactly the listed command batches, then nothing for 60 frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../interface/CommandTestWorld.h"
#include "../net/MessageTestFixture.h"
#include "ReplayOfDemo.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ReplayFile.h"
#include "host/ScenarioSettings.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "panels/Minimap.h"
#include "panels/Timeline.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"

namespace {

using Batches = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> PlayerBlockBytes(uint32_t present, uint32_t own) {
  ByteWriter out;
  out.U8(1).F64(100.0).U32(present).U32(own).U32(present);
  for (uint32_t b = 0; b < 8; ++b) out.U32(0xFFFFFFFFu);
  out.Raw(std::vector<uint8_t>{3, 1, 7, 0x21, 0x04, 0x42, 0x84});
  out.U16(0).U16(0).U16(3).U8(255);
  out.F32(0.0f);
  return out.Take();
}

std::vector<uint8_t> Le(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// One batch of records: the count, then each record's bytes.
std::vector<uint8_t> Batch(std::initializer_list<std::vector<uint8_t>> records) {
  std::vector<uint8_t> out{static_cast<uint8_t>(records.size())};
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}
std::vector<uint8_t> Jump(uint32_t kind, uint32_t tick) {
  std::vector<uint8_t> r{static_cast<uint8_t>(kind)};
  const auto t = Le(tick);
  r.insert(r.end(), t.begin(), t.end());
  return r;
}
std::vector<uint8_t> TimeTarget(uint16_t unit, uint32_t tick) {
  std::vector<uint8_t> r{5, static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
  const auto t = Le(tick);
  r.insert(r.end(), t.begin(), t.end());
  return r;
}

class TimelineMessages : public nettest::MessageLayerTest {
 protected:
  static constexpr float kX = 100.0f, kY = 50.0f, kW = 400.0f, kH = 40.0f;
  void SetUp() override {
    MessageLayerTest::SetUp();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(JoinClient(link, "timekeeper"));
    player.SetEngine(&link);
    SkinFile skin;
    skin.designWidth = 800;
    skin.designHeight = 600;
    skin.settingCount = 700;
    root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    root->inGame = true;
    root->localPlayer = &player;
    scenario.ticksPerSecond = 10.0f;
    scenario.timelineLength = 100;  // span 1,000 ticks
    scenario.players[0].present = 1;
    scenario.players[1].present = 1;
    root->commandLinks.scenario = &scenario;
    // A command file made with the content writer: button 1 gives a time target (kind 3),
    // button 2 answers the time line's right click (kind bit 9), button 3 the minimap's (kind
    // bit 6); the scripts end at once.
    root->commandWorld = &world;
    world.units[40] = commandtest::Unit(0, 0);
    world.units[41] = commandtest::Unit(0, 0);
    content::UiaFile file;
    file.scripts = {"default.bin", "aim.bin", "rewind.bin", "march.bin"};
    content::UiaTypeBlock block;
    commandtest::AddSlot(block, 0, 1, 1, 3, 3);
    commandtest::AddSlot(block, 1, 2, 2, 3, 9);
    commandtest::AddSlot(block, 2, 3, 3, 6, 6);
    file.types = {block};
    std::string error;
    ASSERT_TRUE(root->LoadCommandFile(content::EncodeAIScriptFile(file), "", 1, false, error)) << error;
    bool paused = false;
    ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(600, 500), 0.0, paused));
    timeline = std::make_unique<panels::UI_Timeline>(*root, 8, 2000, 6);
    timeline->clock = [this] { return nowMs; };
    timeline->ComputeDrawList(kX, kY, kW, kH);
    events.clear();
  }
  void MouseAt(double fraction) {
    root->mouseX = static_cast<int32_t>(kX + kW * fraction);
    root->mouseY = static_cast<int32_t>(kY + kH / 2);
  }
  // The kind-16 payloads the server received up to a marker sent behind them.
  Batches Received() {
    const std::array<uint8_t, 1> marker{0xEE};
    link.Send(200, marker);
    EXPECT_TRUE(Pump(link, [&] {
      for (const auto& e : events)
        if (e.event == MessageServer::Message && e.kind == 200) return true;
      return false;
    }));
    Batches batches;
    for (const auto& e : events) {
      if (e.event != MessageServer::Message || e.kind == 200) continue;
      EXPECT_EQ(e.kind, 16);
      batches.push_back(e.data);
    }
    events.clear();
    return batches;
  }
  void SixtyFrames() {
    for (int frame = 0; frame < 60; ++frame) {
      nowMs += 16;
      timeline->OnMouseMove();
      timeline->ComputeDrawList(kX, kY, kW, kH);
    }
  }

  MessageClient link;
  LocalPlayerState player{2, 0, 0};
  ScenarioSettings scenario;
  commandtest::FixedWorld world;
  std::unique_ptr<InterfaceRoot> root;
  std::unique_ptr<panels::UI_Timeline> timeline;
  uint32_t nowMs = 1000;
};

}  // namespace

TEST_F(TimelineMessages, LeftClicksSendOneJumpEach) {
  struct Case {
    double fraction;
    uint32_t tick;
  } cases[] = {{0.25, 250}, {-0.5, 0}, {1.5, 1000}};
  for (const Case& c : cases) {
    MouseAt(c.fraction);
    timeline->OnLeftButtonDown(false);
    EXPECT_EQ(Received(), Batches{Batch({Jump(0, c.tick)})}) << c.fraction;
  }
  SixtyFrames();
  EXPECT_TRUE(Received().empty());
}

TEST_F(TimelineMessages, TimeTargetBeforeTheViewedTimeSendsTargetsThenAJump) {
  player.AddToSelection(40);
  player.AddToSelection(41);
  root->targeting = true;
  root->pendingCommandKind = 8;
  MouseAt(0.25);
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Received(), (Batches{Batch({TimeTarget(40, 250), TimeTarget(41, 250)}), Batch({Jump(1, 245)})}));
  root->targeting = true;
  MouseAt(0.0);
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Received(), (Batches{Batch({TimeTarget(40, 0), TimeTarget(41, 0)}), Batch({Jump(1, 2)})}));
  // Another pending kind: nothing.
  root->targeting = true;
  root->pendingCommandKind = 6;
  timeline->OnLeftButtonDown(false);
  // A right click while capturing: nothing.
  root->captureMode = 1;
  timeline->OnRightButtonDown();
  SixtyFrames();
  EXPECT_TRUE(Received().empty());
}

TEST_F(TimelineMessages, ButtonCommandsGetTheClickedTick) {
  player.AddToSelection(40);
  player.AddToSelection(41);
  world.selectionCount = 2;
  root->UpdateCommandButtons();
  events.clear();
  // A pending kind-3 button: a record (kind 2, unit, definition, tick) per selected unit.
  root->targeting = true;
  root->pendingCommandKind = 3;
  root->pendingCommandButton = 1;
  MouseAt(0.25);
  timeline->OnLeftButtonDown(false);
  EXPECT_FALSE(root->targeting);
  EXPECT_EQ(Received(), (Batches{{2, 2, 40, 0, 1, 250, 0, 0, 0, 2, 41, 0, 1, 250, 0, 0, 0}}));
  // A right click: the first button with kind bit 9, at the (clamped) tick under the mouse.
  struct Case {
    double fraction;
    uint32_t tick;
  } cases[] = {{0.5, 500}, {1.5, 1000}};
  for (const Case& c : cases) {
    MouseAt(c.fraction);
    timeline->OnRightButtonDown();
    const auto t = Le(c.tick);
    EXPECT_EQ(Received(), (Batches{{2, 2, 40, 0, 2, t[0], t[1], t[2], t[3], 2, 41, 0, 2, t[0], t[1], t[2], t[3]}}))
        << c.fraction;
  }
  SixtyFrames();
  EXPECT_TRUE(Received().empty());
}

TEST_F(TimelineMessages, MinimapRightClickSendsItsCellOutsideAReplayOnly) {
  player.AddToSelection(40);
  player.AddToSelection(41);
  world.selectionCount = 2;
  root->UpdateCommandButtons();
  std::string error;
  const std::unique_ptr<GameMap> demo = GameMap::Load(std::string(VORLEN_DEMO_FOLDER) + "/demo.cmap", error);
  ASSERT_TRUE(demo) << error;
  root->gameMap = demo.get();
  panels::UI_Map map(*root);
  map.Draw(10, 20, 100, 100);
  events.clear();
  // The window's centre is the map's centre cell: the first kind-bit-6 button gets it.
  root->mouseX = 60;
  root->mouseY = 70;
  const uint32_t cell = demo->Width() / 2 | (demo->Height() / 2) << 12;
  const auto c = Le(cell);
  map.OnRightButtonDown();
  EXPECT_EQ(Received(), (Batches{{2, 2, 40, 0, 3, c[0], c[1], c[2], c[3], 2, 41, 0, 3, c[0], c[1], c[2], c[3]}}));

  // The same click while a replay is shown: nothing is sent; the replay's note says why.
  testing_support::TempDir folder;
  std::unique_ptr<ClientGame> replay = OpenDemoReplay(folder, error);
  ASSERT_TRUE(replay) << error;
  ASSERT_TRUE(replay->IsReplay());
  root->reactionLinks.game = replay.get();
  map.OnRightButtonDown();
  for (int frame = 0; frame < 60; ++frame) {
    nowMs += 16;
    map.OnMouseMove();
    map.Draw(10, 20, 100, 100);
  }
  EXPECT_TRUE(Received().empty());
  ASSERT_NE(root->SettingAt(SettingIndex::kReplayNote)->GetString(), nullptr);
  EXPECT_EQ(*root->SettingAt(SettingIndex::kReplayNote)->GetString(), kReplayViewNote);
  root->reactionLinks.game = nullptr;
}

// The engine takes no command batch from a replay's watcher: a click on the bar, an order or a
// time command sends nothing and the replay's note says why, instead of a flash or a marker
// that leads nowhere. Outside a replay the same clicks send their batches.
TEST_F(TimelineMessages, ClicksWhileAReplayIsShownSendNothingAndSayWhy) {
  testing_support::TempDir folder;
  std::string error;
  std::unique_ptr<ClientGame> replay = OpenDemoReplay(folder, error);
  ASSERT_TRUE(replay) << error;
  ASSERT_TRUE(replay->IsReplay());
  player.AddToSelection(40);
  world.selectionCount = 1;
  root->UpdateCommandButtons();
  root->reactionLinks.game = replay.get();
  auto noteShown = [&] {
    const std::string* note = root->SettingAt(SettingIndex::kReplayNote)->GetString();
    const bool shown = note != nullptr && *note == kReplayViewNote;
    root->SettingAt(SettingIndex::kReplayNote)->SetStringRaw("");
    return shown;
  };
  MouseAt(0.25);
  timeline->OnLeftButtonDown(false);
  EXPECT_TRUE(noteShown());
  MouseAt(0.75);
  timeline->OnRightButtonDown();
  EXPECT_TRUE(noteShown());
  EXPECT_FALSE(timeline->flashOn);
  // Nor does an order of a button, of the game view's or the minimap's right click (by its
  // kind), or a time command.
  root->IssueCommand(1, 300, true, false);
  EXPECT_TRUE(noteShown());
  EXPECT_TRUE(root->IssueCommandByKind(6, 0x5005, false));
  EXPECT_TRUE(noteShown());
  root->SendTimeCommand(300);
  EXPECT_TRUE(noteShown());
  SixtyFrames();
  EXPECT_TRUE(Received().empty());
  root->SettingAt(SettingIndex::kReplayNote)->SetStringRaw(kReplayViewNote);

  root->reactionLinks.game = nullptr;
  root->SettingAt(SettingIndex::kReplayNote)->SetStringRaw("");
  MouseAt(0.25);
  timeline->OnLeftButtonDown(false);
  EXPECT_EQ(Received(), (Batches{Batch({Jump(0, 250)})}));
  EXPECT_TRUE(timeline->flashOn);
  root->IssueCommand(1, 300, true, false);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(*root->SettingAt(SettingIndex::kReplayNote)->GetString(), "");
}
