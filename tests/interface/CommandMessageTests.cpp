// The command records on the wire: a stand-in engine (a message server on 127.0.0.1)
// receives the kind-16 batches that presses, targets, time and function-key commands send,
// each once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../net/MessageTestFixture.h"
#include "CommandTestWorld.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "session/LocalPlayerState.h"

using commandtest::AddSlot;

namespace {

using Batches = std::vector<std::vector<uint8_t>>;

class CommandMessages : public nettest::MessageLayerTest {
 protected:
  void SetUp() override {
    MessageLayerTest::SetUp();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(JoinClient(link, "commander"));
    player.SetEngine(&link);

    SkinFile skin;
    skin.designWidth = 800;
    skin.designHeight = 600;
    skin.settingCount = 700;
    root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    root->inGame = true;
    root->localPlayer = &player;
    root->commandWorld = &world;
    world.units[40] = commandtest::Unit(0, 0);
    world.units[41] = commandtest::Unit(0, 0);
    world.units[41].level = 1;

    content::UiaFile file;
    file.scripts = {"default.bin", "give.bin", "stop.bin", "move.bin"};
    content::UiaTypeBlock block;
    AddSlot(block, 0, 1, 1, 0, 0, "K", 0x01020304);
    AddSlot(block, 1, 2, 2, 1, 1, "S");
    AddSlot(block, 2, 3, 3, 6, 6);
    file.types = {block};
    std::string error;
    ASSERT_TRUE(root->LoadCommandFile(content::EncodeAIScriptFile(file), "", 1, false, error)) << error;
    player.AddToSelection(40);
    player.AddToSelection(41);
    world.selectionCount = 2;
    root->UpdateCommandButtons();
    events.clear();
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

  MessageClient link;
  LocalPlayerState player{2, 0, 0};
  commandtest::FixedWorld world;
  std::unique_ptr<InterfaceRoot> root;
};

}  // namespace

TEST_F(CommandMessages, GoldenBatches) {
  // Kind 0: the parameter as target; unit 40 then 41, definition 1.
  root->PressCommandButton(1);
  EXPECT_EQ(Received(), (Batches{{2, 2, 40, 0, 1, 4, 3, 2, 1, 2, 41, 0, 1, 4, 3, 2, 1}}));
  // Kind 1 with both modifier flags: order byte = definition | bit 7 | bit 6.
  root->commandModifiers = {true, true};
  root->PressCommandButton(2);
  EXPECT_EQ(Received(), (Batches{{2, 3, 40, 0, 0xC2, 3, 41, 0, 0xC2}}));
  root->commandModifiers = {false, false};
  // Kind 6 targeted as the right click calls it, keeping each unit's level.
  const uint32_t cell = 5 | (6u << 12);
  EXPECT_TRUE(root->IssueCommandByKind(6, cell, true));
  EXPECT_EQ(Received(), (Batches{{2, 2, 40, 0, 3, 0x05, 0x60, 0, 0, 2, 41, 0, 3, 0x05, 0x60, 0, 1}}));
  // The time command.
  root->SendTimeCommand(0x1234);
  EXPECT_EQ(Received(), (Batches{{2, 5, 40, 0, 0x34, 0x12, 0, 0, 5, 41, 0, 0x34, 0x12, 0, 0}}));
  // F1 with setting 137 stores bookmark 0; without it jumps there.
  root->SendFunctionKeyCommand(0, true);
  root->SendFunctionKeyCommand(0, false);
  EXPECT_EQ(Received(), (Batches{{1, 6, 0}, {1, 7, 0}}));
  // Nothing more in 60 frames.
  for (int frame = 0; frame < 60; ++frame) {
    root->UpdateCommandButtons();
    root->ApplySettingChanges(2000 + 16 * static_cast<uint32_t>(frame));
    player.SendQueuedCommands();
  }
  EXPECT_TRUE(Received().empty());
}

// A queue of 2,048 records: the 2,049th overwrites the last.
TEST_F(CommandMessages, TheRecordBeyondTheQueueOverwritesTheLast) {
  for (int i = 0; i < LocalPlayerState::kQueueCapacity - 1; ++i) player.AddCommand(4, 0, 0).value = 7;
  root->PressCommandButton(2);  // two more: the second lands on the last place
  size_t items = 0;
  std::vector<uint8_t> last;
  for (const std::vector<uint8_t>& batch : Received()) {
    ASSERT_FALSE(batch.empty());
    items += batch[0];
    last = batch;
  }
  EXPECT_EQ(items, static_cast<size_t>(LocalPlayerState::kQueueCapacity));
  ASSERT_GE(last.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(last.end() - 4, last.end()), (std::vector<uint8_t>{3, 41, 0, 2}));
  EXPECT_EQ(std::vector<uint8_t>(last.end() - 7, last.end() - 4), (std::vector<uint8_t>{4, 7, 0}));
}
