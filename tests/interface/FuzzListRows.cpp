// Formats network-game rows from arbitrary entries and chooser rows from arbitrary file names,
// and lays them out in a list of arbitrary size, scroll and mouse place on a GL-free root:
// cut texts stay within their limits, a hit is a listed row or -1, the first row stays in
// the items.
//
// Input: f32 list width, f32 list height, f32 line height, i32 first row, i32 selection,
// i32 mouse x, i32 mouse y; then records of u8 kind: 0 a game entry (u8 flags: private,
// in progress, answered; i32 players, i32 seats, u32 ping; u16-counted scenario path and
// game name), 1 a chooser row (u16-counted folder and name).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/ByteReader.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "session/GameList.h"

namespace {

class Rows : public UI_List {
 public:
  explicit Rows(InterfaceRoot& root) : UI_List(root, {300, 301, 302, 303}) {}
  std::string GetItemText(int32_t i) override {
    return i >= 0 && static_cast<size_t>(i) < texts.size() ? texts[static_cast<size_t>(i)] : std::string();
  }
  std::vector<std::string> texts;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  const float width = r.F32(), height = r.F32(), line = r.F32();
  const int32_t first = r.I32(), selection = r.I32(), mouseX = r.I32(), mouseY = r.I32();
  if (!r.Ok()) return 0;
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  InterfaceRoot root(800, 600, "fuzz.skn", 0, 0, 1.0f, 400);
  root.BuildFromSkin(skin, nullptr);
  Rows list(root);
  list.fixedLineHeight = line;
  list.firstRow = first;
  list.selected = selection;
  root.mouseX = mouseX;
  root.mouseY = mouseY;

  while (r.Has(1) && list.texts.size() < 4096) {
    const uint8_t kind = r.U8();
    if (kind % 2 == 0) {
      GameListEntry entry;
      const uint8_t flags = r.U8();
      entry.isPrivate = flags & 1;
      entry.inProgress = flags & 2;
      entry.answered = flags & 4;
      entry.players = r.I32();
      entry.seats = r.I32();
      entry.ping = r.U32();
      entry.scenarioPath = r.Text16();
      entry.gameName = r.Text16();
      if (!r.Ok()) break;
      const ServerRowText row = FormatServerRow(entry);
      if (row.gameName.size() > 26 || row.scenario.size() > 40) __builtin_trap();
      if (entry.inProgress && row.status != "in-progress") __builtin_trap();
      list.texts.push_back(row.status + row.scenario + row.gameName + row.players);
    } else {
      const std::string folder = r.Text16();
      const std::string name = r.Text16();
      if (!r.Ok()) break;
      list.texts.push_back(ChooserPath(folder, name));
      list.texts.push_back(name);
    }
  }

  list.DrawListRows(std::vector<std::string_view>(list.texts.begin(), list.texts.end()), 10.0f, 10.0f, width, height);
  const auto n = static_cast<int32_t>(list.texts.size());
  if (list.firstRow < 0 || (n > 0 && list.firstRow >= n)) __builtin_trap();
  if (list.selected >= n) __builtin_trap();
  const int32_t hit = list.ItemAtMouse();
  if (hit < -1 || hit >= n) __builtin_trap();
  list.OnLeftButtonDown(false);
  list.PageDown();
  list.PageUp();
  list.ScrollDown();
  return 0;
}
