// The level editor's fog grid on the demo (GL-free): switching the shown player with the fog
// preview (setting 251) off clears the grid, with it on shows the new player's, its allies' and
// its second-player units' sight; one unit's sight is clear to r - 2 cells and hidden at r.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EditorDemoFixture.h"
#include "interface/EditorBrushes.h"

namespace {

constexpr uint8_t kClear = 0;
constexpr uint8_t kHidden = 61;
constexpr uint8_t kNobody = 15;

class EditorFog : public EditorDemo {
 protected:
  // Every placed unit taken off, so that only the test's units give sight.
  void RemoveDemoUnits() {
    for (int32_t id = 1; id < table->EndIndex(); ++id) table->Record(static_cast<uint16_t>(id)).present = false;
  }
  // Gives a demo type a sight radius (low 16 bits of its sight value; depth 0) and returns it
  // as read back from the type.
  int32_t SetSight(uint32_t type, uint16_t radius) {
    ObjectType& t = *models->types.types.at(type);
    t.value3 = radius;
    return static_cast<int32_t>(models->Type(type)->value3 & 0xFFFFu);
  }
  void Place(uint16_t id, uint32_t type, uint16_t x, uint16_t y, uint8_t owner, uint8_t second = kNobody) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.type = static_cast<uint16_t>(type);
    r.x = x;
    r.y = y;
    r.owner = owner;
    r.secondPlayer = second;
    table->PlaceRecord(id, r);
  }
  uint8_t Fog(int32_t x, int32_t y) const {
    return table->FogGrid().at(static_cast<size_t>(y) * table->GridWidth() + static_cast<size_t>(x));
  }
  // Shows player `p` through the editor's reactions, as the player selector does.
  void ShowPlayer(int32_t p, bool fogPreview) {
    root->SetSettingBool(251, fogPreview ? 1 : 0);
    root->SetSettingInt(328, p);
    EditorReactions::Run(*root);
    ASSERT_EQ(game->LocalPlayer().LocalPlayer(), static_cast<uint32_t>(p));
  }
};

TEST_F(EditorFog, PlayerSwitchWithPreviewOffClearsTheWholeGrid) {
  RemoveDemoUnits();
  SetSight(0, 4);
  Place(static_cast<uint16_t>(table->FirstUnitSlot()), 0, 16, 16, 1);
  table->FillFog();  // viewed player 0 sees nothing: all hidden
  ASSERT_EQ(Fog(0, 0), kHidden);
  ShowPlayer(1, false);
  const std::vector<uint8_t> allClear(static_cast<size_t>(table->GridWidth()) * table->GridHeight(), kClear);
  EXPECT_EQ(table->FogGrid(), allClear);
  EXPECT_FALSE(table->FogActive());  // the terrain and minimap draw no fog
}

TEST_F(EditorFog, PlayerSwitchWithPreviewOnShowsThePlayersAlliesAndSecondPlayerSight) {
  RemoveDemoUnits();
  SetSight(0, 4);
  const auto first = static_cast<uint16_t>(table->FirstUnitSlot());
  Place(first, 0, 5, 5, 0);                   // player 0: not allied with 1
  Place(first + 1, 0, 16, 16, 1);             // the new player's own
  Place(first + 2, 0, 26, 5, 2);              // player 2: in player 1's alliance mask 2
  Place(first + 3, 0, 5, 26, 0, 1);           // player 0's, with player 1 as its second player
  Place(first + 4, 0, 26, 26, 3);             // player 3: allied the other way only
  game->LocalPlayer().rows[1].allianceMask2 = 1u << 2;
  game->LocalPlayer().rows[3].allianceMask2 = 1u << 1;
  ShowPlayer(1, false);
  ShowPlayer(0, false);  // back to 0, grid clear: the switch to 1 must refill it
  ShowPlayer(1, true);
  EXPECT_TRUE(table->FogActive());  // the preview is drawn over the terrain and the minimap
  EXPECT_EQ(Fog(16, 16), kClear);
  EXPECT_EQ(Fog(26, 5), kClear);
  EXPECT_EQ(Fog(5, 26), kClear);
  EXPECT_EQ(Fog(5, 5), kHidden);
  EXPECT_EQ(Fog(26, 26), kHidden);
  EXPECT_EQ(Fog(0, 16), kHidden);  // out of everyone's sight
  EXPECT_EQ(Fog(16, 0), kHidden);
  // Player 0 sees its own two units and none of the others.
  ShowPlayer(0, true);
  EXPECT_EQ(Fog(5, 5), kClear);
  EXPECT_EQ(Fog(5, 26), kClear);
  EXPECT_EQ(Fog(16, 16), kHidden);
  EXPECT_EQ(Fog(26, 5), kHidden);
  EXPECT_EQ(Fog(26, 26), kHidden);
}

// Turning the preview on or off without a player switch refills or clears the grid at once.
TEST_F(EditorFog, PreviewToggleAloneRefreshesTheGrid) {
  RemoveDemoUnits();
  SetSight(0, 4);
  Place(static_cast<uint16_t>(table->FirstUnitSlot()), 0, 16, 16, 0);
  ShowPlayer(0, false);
  table->ClearFog();
  EditorReactions::Run(*root);
  ASSERT_EQ(Fog(0, 0), kClear);
  root->SetSettingBool(251, 1);
  EditorReactions::Run(*root);
  EXPECT_TRUE(table->FogActive());
  EXPECT_EQ(Fog(16, 16), kClear);
  EXPECT_EQ(Fog(0, 0), kHidden);
  root->SetSettingBool(251, 0);
  EditorReactions::Run(*root);
  EXPECT_FALSE(table->FogActive());
  EXPECT_EQ(Fog(0, 0), kClear);
}

// A unit's sight: clear (0) at r - 2 cells from its centre, hidden (61) at r and beyond, the rim
// between. The centre is the footprint's middle cell: (x + h, y + h), h = (side - 1) / 2.
TEST_F(EditorFog, SightIsClearAtRMinusTwoAndHiddenAtR) {
  struct Case {
    uint32_t type;
    int32_t side;  // the demo type's footprint side
    uint16_t radius;
  };
  for (const Case c : {Case{0, 1, 5}, Case{2, 3, 7}, Case{0, 1, 2}, Case{2, 3, 3}}) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " radius " + std::to_string(c.radius));
    RemoveDemoUnits();
    const int32_t r = SetSight(c.type, c.radius);
    const int32_t h = (c.side - 1) / 2;
    const uint16_t x = 15, y = 14;
    Place(static_cast<uint16_t>(table->FirstUnitSlot()), c.type, x, y, 0);
    editor::RefreshUnits(*table, true, false);
    const int32_t cx = x + h, cy = y + h;
    EXPECT_EQ(Fog(cx, cy), kClear);
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      EXPECT_EQ(Fog(cx + dx * (r - 2), cy + dy * (r - 2)), kClear);
      EXPECT_EQ(Fog(cx + dx * r, cy + dy * r), kHidden);
      EXPECT_EQ(Fog(cx + dx * (r + 1), cy + dy * (r + 1)), kHidden);
      const uint8_t rim = Fog(cx + dx * (r - 1), cy + dy * (r - 1));
      EXPECT_GT(rim, kClear);
      EXPECT_LT(rim, kHidden);
    }
    // With the preview off the same refresh leaves everything in sight.
    editor::RefreshUnits(*table, false, false);
    EXPECT_EQ(Fog(0, 0), kClear);
    EXPECT_EQ(Fog(cx + r, cy), kClear);
  }
}

}  // namespace
