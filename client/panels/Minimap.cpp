#include "panels/Minimap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "panels/MinimapTerrain.h"
#include "platform/GLWindow.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace panels {

bool ComputeMinimapArea(const MinimapInputs& in, MinimapArea& area) {
  if (in.mapWidth == 0 || in.mapHeight == 0 || !(in.width > 0.0f) || !(in.height > 0.0f) || !std::isfinite(in.width) ||
      !std::isfinite(in.height) || !std::isfinite(in.x) || !std::isfinite(in.y))
    return false;
  const float mw = static_cast<float>(in.mapWidth), mh = static_cast<float>(in.mapHeight);
  area.cell = std::min(in.width / mw, in.height / mh);
  if (!(area.cell > 0.0f)) return false;
  area.left = in.x + (in.width - area.cell * mw) / 2.0f;
  area.top = in.y + (in.height - area.cell * mh) / 2.0f;
  return true;
}

bool MinimapCellAt(const MinimapInputs& in, double px, double py, uint32_t& cx, uint32_t& cy) {
  MinimapArea a;
  if (!ComputeMinimapArea(in, a)) return false;
  const double fx = (px - a.left) / a.cell, fy = (py - a.top) / a.cell;
  if (!(fx >= 0.0) || !(fy >= 0.0) || fx >= in.mapWidth || fy >= in.mapHeight) return false;
  cx = std::min<uint32_t>(static_cast<uint32_t>(fx), in.mapWidth - 1);
  cy = std::min<uint32_t>(static_cast<uint32_t>(fy), in.mapHeight - 1);
  return true;
}

DrawList ComputeMinimapDrawList(const MinimapInputs& in) {
  DrawList list;
  MinimapArea a;
  if (!ComputeMinimapArea(in, a)) return list;
  auto quad = [&](float x0, float y0, float x1, float y1, Rgba c) { list.quads.push_back(DrawQuad{x0, y0, x1, y1, c, c}); };
  // Black margins around the map, then the ground.
  quad(in.x, in.y, in.x + in.width, in.y + in.height, {0, 0, 0, 255});
  const float right = a.left + a.cell * static_cast<float>(in.mapWidth);
  const float bottom = a.top + a.cell * static_cast<float>(in.mapHeight);
  if (in.terrainTexture == 0) {
    quad(a.left, a.top, right, bottom, {70, 110, 50, 255});
  } else if (in.showTerrain) {
    // The map's part of the picture, lightened to 0.8 as the panel's ground.
    const TerrainTexCoords c = TerrainMapTexCoords(in.mapWidth, in.mapHeight);
    DrawQuad q{a.left, a.top, right, bottom, {204, 204, 204, 255}, {204, 204, 204, 255}};
    q.texture = in.terrainTexture;
    q.s0 = c.s0;
    q.s1 = c.s1;
    q.t0 = c.tTop;
    q.t1 = c.tBottom;
    list.quads.push_back(q);
  }
  // Fog: one quad per run of hidden cells in a row.
  const size_t cells = static_cast<size_t>(in.mapWidth) * in.mapHeight;
  if (in.fog != nullptr && in.fog->size() >= cells) {
    for (uint32_t row = 0; row < in.mapHeight; ++row) {
      uint32_t col = 0;
      while (col < in.mapWidth) {
        const size_t base = static_cast<size_t>(row) * in.mapWidth;
        if ((*in.fog)[base + col] == 0) {
          ++col;
          continue;
        }
        uint32_t end = col;
        while (end < in.mapWidth && (*in.fog)[base + end] != 0) ++end;
        quad(a.left + a.cell * static_cast<float>(col), a.top + a.cell * static_cast<float>(row),
             a.left + a.cell * static_cast<float>(end), a.top + a.cell * static_cast<float>(row + 1), {0, 0, 0, 128});
        col = end;
      }
    }
  }
  // Unit dots: at least one design unit wide, on their cells.
  const float dot = std::max(a.cell, 1.0f);
  for (const MinimapDot& d : in.dots) {
    if (d.x >= in.mapWidth || d.y >= in.mapHeight) continue;
    const float cx = a.left + a.cell * (static_cast<float>(d.x) + 0.5f);
    const float cy = a.top + a.cell * (static_cast<float>(d.y) + 0.5f);
    Rgba c = PlayerRgba(d.owner);
    quad(cx - dot / 2, cy - dot / 2, cx + dot / 2, cy + dot / 2, c);
  }
  // The view's centre, clamped to the map's border.
  if (in.hasView && std::isfinite(in.viewX) && std::isfinite(in.viewY)) {
    const float vx = std::clamp(a.left + a.cell * in.viewX, a.left, right);
    const float vy = std::clamp(a.top + a.cell * in.viewY, a.top, bottom);
    const float r = std::max(a.cell * 2.0f, 3.0f);
    const Rgba white{255, 255, 255, 255};
    list.lines.push_back(DrawLine{vx - r, vy, vx + r, vy, white});
    list.lines.push_back(DrawLine{vx, vy - r, vx, vy + r, white});
  }
  return list;
}

UI_Map::UI_Map(InterfaceRoot& root, GameMap* map, const UnitModelSet* models)
    : root_(root), map_(map), models_(models) {
  centreView = [this](int32_t x, int32_t y) { root_.LookAtCell(x, y, 0); };
  RenderTerrainTexture();
}

namespace {

bool ContextCurrent() {
  return platform::MainGLContext() != nullptr && SDL_GL_GetCurrentContext() == platform::MainGLContext();
}

}  // namespace

UI_Map::~UI_Map() {
  if (texture_ != 0 && ContextCurrent()) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
  }
}

bool UI_Map::RenderTerrainTexture() {
  if (map_ == nullptr || !ContextCurrent()) return false;
  GLint limit = 0, bufferLimit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &bufferLimit);
  const int32_t n = TerrainTextureSize(root_.ScreenWidth(), root_.ScreenHeight(),
                                       std::max(1, std::min(limit > 0 ? limit : 1, bufferLimit > 0 ? bufferLimit : limit)));
  std::vector<uint8_t> rgb;
  if (!RenderTerrainPicture(*map_, models_, n, rgb)) return false;
  const uint32_t texture = MakeTerrainTexture(rgb, n);
  if (texture == 0) return false;
  if (texture_ != 0) {
    const GLuint old = texture_;
    glDeleteTextures(1, &old);
  }
  texture_ = texture;
  textureSize_ = n;
  TerrainFactors(map_->Width(), map_->Height(), widthFactor_, heightFactor_);
  return true;
}

MinimapInputs UI_Map::Inputs(float x, float y, float width, float height) const {
  MinimapInputs in;
  in.x = x, in.y = y, in.width = width, in.height = height;
  if (const GameMap* map = root_.gameMap) {
    in.mapWidth = map->Width();
    in.mapHeight = map->Height();
  }
  if (const world::UnitTable* units = root_.unitTable) {
    for (int32_t id = static_cast<int32_t>(units->FirstUnitSlot()); id < units->EndIndex() && id <= 0xFFFF; ++id) {
      const world::UnitRecord& r = units->Record(static_cast<uint16_t>(id));
      if (!r.present || !units->OnMap(r)) continue;
      in.dots.push_back({r.x, r.y, r.owner});
    }
    if (units->FogActive() && units->GridWidth() == in.mapWidth && units->GridHeight() == in.mapHeight)
      in.fog = &units->FogGrid();
  }
  in.terrainTexture = texture_;
  in.showTerrain = root_.SettingBool(250) != 0;
  if (root_.HasGameView()) {
    in.hasView = true;
    in.viewX = root_.targetX;
    in.viewY = root_.targetY;
  }
  return in;
}

void UI_Map::OnLeftButtonDown(bool /*doubleClick*/) {
  root_.captureMode = 1;
  const int32_t dw = root_.DesignWidth(), dh = root_.DesignHeight();
  if (dw <= 0 || dh <= 0) return;
  const double px = static_cast<double>(root_.mouseX) * dw / std::max(root_.ScreenWidth(), 1);
  const double py = static_cast<double>(root_.mouseY) * dh / std::max(root_.ScreenHeight(), 1);
  uint32_t cx = 0, cy = 0;
  if (!MinimapCellAt(Inputs(rect.x, rect.y, rect.width, rect.height), px, py, cx, cy)) return;
  if (centreView) centreView(static_cast<int32_t>(cx), static_cast<int32_t>(cy));
}

void UI_Map::OnLeftButtonUp() { root_.captureMode = 0; }

void UI_Map::Draw(float x, float y, float width, float height) {
  rect = {x, y, width, height};
  const DrawList list = ComputeMinimapDrawList(Inputs(x, y, width, height));
  if (root_.GraphicsBuilt()) DrawTimelineList(root_, list);
}

void BuildMinimapWindow(InterfaceRoot& root, GameMap* map, const UnitModelSet* models) {
  if (!root.inGame || root.GetBuiltInWindow(UI_Map::kId) != nullptr) return;
  root.SetBuiltInWindow(UI_Map::kId, std::make_unique<UI_Map>(root, map, models));
}

UI_Map* MinimapWindow(const InterfaceRoot& root) { return dynamic_cast<UI_Map*>(root.GetBuiltInWindow(UI_Map::kId)); }

}  // namespace panels
