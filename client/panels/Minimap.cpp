/*
 * Turns the game's state into a minimap draw list, and mouse input on the minimap into view moves
 * and orders. The free functions work only on a MinimapInputs value. UI_Map::Inputs gathers that
 * value from the interface root, the unit table, the camera and the window's own ping ring, and
 * Draw passes it through ComputeMinimapDrawList to DrawTimelineList. The mouse handlers share
 * CellUnderMouse, which rebuilds only the geometry part of the inputs from the rect stored by the
 * last Draw. The window owns its terrain texture and creates or deletes it only while the main GL
 * context is current.
 */
#include "panels/Minimap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "panels/MinimapTerrain.h"
#include "platform/GLWindow.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "sys/Clock.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace panels {

// Fits the map into the window with square cells, centred on both axes. Example: a 200x100 window
// at (10,20) with a 40x40 map gives cell = min(5, 2.5) = 2.5, so the map spans 100x100, left = 10
// + (200-100)/2 = 60 and top = 20. The negated comparisons also reject NaN sizes.
bool ComputeMinimapArea(const MinimapInputs& in, MinimapArea& area) {
  if (in.mapWidth == 0 || in.mapHeight == 0 || !(in.width > 0.0f) || !(in.height > 0.0f) || !std::isfinite(in.width) ||
      !std::isfinite(in.height) || !std::isfinite(in.x) || !std::isfinite(in.y))
    return false;
  const float mw = static_cast<float>(in.mapWidth), mh = static_cast<float>(in.mapHeight);
  area.cell = std::min(in.width / mw, in.height / mh);
  // The quotient can still underflow to zero for a tiny window over a very large map.
  if (!(area.cell > 0.0f)) return false;
  area.left = in.x + (in.width - area.cell * mw) / 2.0f;
  area.top = in.y + (in.height - area.cell * mh) / 2.0f;
  return true;
}

bool MinimapCellAt(const MinimapInputs& in, double px, double py, uint32_t& cx, uint32_t& cy) {
  MinimapArea a;
  if (!ComputeMinimapArea(in, a)) return false;
  // Position in cell units from the map's corner. With left 60 and cell 2.5, px 70 gives fx 4, so
  // the cell is 4.
  const double fx = (px - a.left) / a.cell, fy = (py - a.top) / a.cell;
  // The negated tests reject NaN as well as points left of or above the map.
  if (!(fx >= 0.0) || !(fy >= 0.0) || fx >= in.mapWidth || fy >= in.mapHeight) return false;
  cx = std::min<uint32_t>(static_cast<uint32_t>(fx), in.mapWidth - 1);
  cy = std::min<uint32_t>(static_cast<uint32_t>(fy), in.mapHeight - 1);
  return true;
}

// Example: slot 1 at nowMs 0 gives offset 7919, 7919 % 500 = 419 and phase 1.676. The raw alpha
// 384.8 is held to 255, and a 128-cell side grows the dot by 1.676 cells. Phase 0 gives alpha 63.
// slot x 7919 stays below 2^32 for every 16-bit slot.
MinimapBlink BlinkAt(uint16_t slot, uint32_t nowMs, uint32_t longerSide) {
  MinimapBlink b;
  const uint32_t offset = static_cast<uint32_t>(slot) * 7919u;
  b.phase = static_cast<float>((offset + nowMs) % 500u) / 250.0f;
  b.growth = static_cast<float>(longerSide) * b.phase / 128.0f;
  const float alpha = 255.0f - (1.0f - b.phase) * 192.0f;
  b.alpha = static_cast<uint8_t>(std::clamp(alpha, 63.0f, 255.0f));
  return b;
}

// Sutherland–Hodgman clipping of the four-corner polygon against the map rectangle, done in double
// precision.
std::vector<std::array<double, 2>> ClipViewOutline(double width, double height,
                                                   const std::array<std::array<float, 2>, 4>& corners) {
  using Point = std::array<double, 2>;
  std::vector<Point> polygon;
  if (!(width > 0.0) || !(height > 0.0)) return polygon;
  for (const auto& c : corners) {
    if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return {};
    polygon.push_back({c[0], c[1]});
  }
  // The polygon is cut by each border's half-plane in turn (left, right, top, bottom): a point
  // inside stays, an edge crossing the border gains its crossing point, so an edge outside is
  // replaced by the piece of the border between its crossings.
  struct Border {
    int axis;
    double limit;
    bool keepBelow;
  };
  // keepBelow false keeps points at or above the limit (the left and top borders); true keeps
  // points at or below it (the right and bottom borders).
  const Border borders[] = {{0, 0.0, false}, {0, width, true}, {1, 0.0, false}, {1, height, true}};
  for (const Border& border : borders) {
    // Once a border removes every point, the view misses the map, and the later borders have
    // nothing to cut.
    if (polygon.empty()) break;
    auto inside = [&](const Point& p) { return border.keepBelow ? p[border.axis] <= border.limit : p[border.axis] >= border.limit; };
    std::vector<Point> kept;
    for (size_t k = 0; k < polygon.size(); ++k) {
      const Point& p = polygon[k];
      const Point& q = polygon[(k + 1) % polygon.size()];
      const bool pIn = inside(p), qIn = inside(q);
      if (pIn) kept.push_back(p);
      if (pIn != qIn) {
        const int other = 1 - border.axis;
        // pIn != qIn puts p and q on opposite sides of the limit, so their coordinates on this
        // axis differ and the divisor is never zero.
        const double t = (border.limit - p[border.axis]) / (q[border.axis] - p[border.axis]);
        Point cut;
        cut[border.axis] = border.limit;
        // The clamp keeps a rounded crossing inside the edge's own span on the other axis.
        cut[other] = std::clamp(p[other] + t * (q[other] - p[other]), std::min(p[other], q[other]), std::max(p[other], q[other]));
        kept.push_back(cut);
      }
    }
    // The clipped polygon becomes the input for the next border.
    polygon.swap(kept);
  }
  // Repeated points (a corner on the border, a cut through a corner) add no edge.
  std::vector<Point> outline;
  for (const Point& p : polygon)
    if (outline.empty() || p != outline.back()) outline.push_back(p);
  while (outline.size() > 1 && outline.front() == outline.back()) outline.pop_back();
  if (outline.size() < 2) outline.clear();
  return outline;
}

namespace {

// Looks up the owner's colour in the scenario's (or default) palette and repacks it as an Rgba.
Rgba OwnerRgba(const MinimapInputs& in, uint32_t owner) {
  const auto& c = world::ColourOfOwner(in.playerColours, owner);
  return Rgba{c[0], c[1], c[2], c[3]};
}

}  // namespace

// Quads are appended as margins, ground, fog, then dots; lines as pings, the hovered diamond, then
// either the view outline or the view-centre cross. Empty inputs from ComputeMinimapArea yield an
// empty list.
DrawList ComputeMinimapDrawList(const MinimapInputs& in) {
  DrawList list;
  MinimapArea a;
  if (!ComputeMinimapArea(in, a)) return list;
  auto quad = [&](float x0, float y0, float x1, float y1, Rgba c) { list.quads.push_back(DrawQuad{x0, y0, x1, y1, c, c}); };
  // Black margins around the map, then the ground.
  quad(in.x, in.y, in.x + in.width, in.y + in.height, {0, 0, 0, 255});
  const float right = a.left + a.cell * static_cast<float>(in.mapWidth);
  const float bottom = a.top + a.cell * static_cast<float>(in.mapHeight);
  // Without a texture the ground is plain green. With a texture but setting 250 off, no ground
  // quad is added, so the black margin quad shows through.
  if (in.terrainTexture == 0) {
    quad(a.left, a.top, right, bottom, {70, 110, 50, 255});
  } else if (in.showTerrain) {
    // The map's part of the picture, lightened to 0.8 as the panel's ground.
    const TerrainTexCoords c = TerrainMapTexCoords(in.mapWidth, in.mapHeight);
    // 204 is 0.8 x 255, which tints the terrain picture.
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
  // A fog grid shorter than mapWidth x mapHeight is ignored, so the indexing below stays inside
  // it.
  if (in.fog != nullptr && in.fog->size() >= cells) {
    for (uint32_t row = 0; row < in.mapHeight; ++row) {
      uint32_t col = 0;
      while (col < in.mapWidth) {
        const size_t base = static_cast<size_t>(row) * in.mapWidth;
        if ((*in.fog)[base + col] == 0) {
          ++col;
          continue;
        }
        // Extends the run over consecutive fogged cells. A row 0,1,1,0 gives one half-transparent
        // quad covering columns 1 to 3.
        uint32_t end = col;
        while (end < in.mapWidth && (*in.fog)[base + end] != 0) ++end;
        quad(a.left + a.cell * static_cast<float>(col), a.top + a.cell * static_cast<float>(row),
             a.left + a.cell * static_cast<float>(end), a.top + a.cell * static_cast<float>(row + 1), {0, 0, 0, 128});
        col = end;
      }
    }
  }
  // Unit dots: at least one design unit wide, on their cells; selected ones blink.
  const uint32_t longer = std::max(in.mapWidth, in.mapHeight);
  // A dot is at least one design unit wide even when a cell is smaller.
  const float dot = std::max(a.cell, 1.0f);
  for (const MinimapDot& d : in.dots) {
    // Dots outside the map are skipped and get no quad.
    if (d.x >= in.mapWidth || d.y >= in.mapHeight) continue;
    const float cx = a.left + a.cell * (static_cast<float>(d.x) + 0.5f);
    const float cy = a.top + a.cell * (static_cast<float>(d.y) + 0.5f);
    Rgba c = OwnerRgba(in, d.owner);
    float half = dot / 2;
    if (d.blinks) {
      const MinimapBlink b = BlinkAt(d.slot, in.nowMs, longer);
      // Growth is in cells, so the cell size converts it to design units.
      half += b.growth * a.cell;
      c.a = b.alpha;
    }
    quad(cx - half, cy - half, cx + half, cy + half, c);
  }
  // A diamond around a cell's centre: radius in cells.
  auto diamond = [&](float x, float y, float radius, Rgba c) {
    // Four lines through the top, right, bottom and left points, with the radius converted from
    // cells to design units.
    const float px = a.left + a.cell * x, py = a.top + a.cell * y, r = radius * a.cell;
    list.lines.push_back(DrawLine{px, py - r, px + r, py, c});
    list.lines.push_back(DrawLine{px + r, py, px, py + r, c});
    list.lines.push_back(DrawLine{px, py + r, px - r, py, c});
    list.lines.push_back(DrawLine{px - r, py, px, py - r, c});
  };
  // Pings grow to a sixth of the longer side and fade.
  if (in.showPings) {
    for (const MinimapPing& p : in.pings) {
      // Players 15 and up are ignored, as in AddPing.
      if (p.player >= 15 || p.x >= in.mapWidth || p.y >= in.mapHeight) continue;
      // A non-finite age counts as expired, which gives a full-size, fully transparent diamond.
      const float age = std::isfinite(p.age) ? std::clamp(p.age, 0.0f, 1.0f) : 1.0f;
      Rgba c = OwnerRgba(in, p.player);
      // Example: on a 120-cell map at age 0.5, the diamond has a radius of 10 cells and alpha 127.
      c.a = static_cast<uint8_t>((1.0f - age) * 255.0f);
      diamond(static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f, static_cast<float>(longer) / 6.0f * age,
              c);
    }
  }
  // The hovered unit: a diamond shrinking from an eighth of the longer side every 500 ms.
  if (in.hasHovered && std::isfinite(in.hoveredX) && std::isfinite(in.hoveredY)) {
    // p climbs from 0 to just below 1 every 500 ms. Alpha rises from 63 towards 255 while the
    // radius shrinks to zero.
    const float p = static_cast<float>(in.nowMs % 500u) / 500.0f;
    Rgba c = OwnerRgba(in, in.hoveredOwner);
    c.a = static_cast<uint8_t>(63.0f + 192.0f * p);
    diamond(in.hoveredX, in.hoveredY, static_cast<float>(longer) * 0.125f * (1.0f - p), c);
  }
  if (in.hasOutline) {
    // The part of the map the view shows, outlined.
    const std::vector<std::array<double, 2>> outline = ClipViewOutline(in.mapWidth, in.mapHeight, in.outline);
    auto at = [&](const std::array<double, 2>& p, int axis) {
      return (axis == 0 ? a.left : a.top) + a.cell * static_cast<float>(p[axis]);
    };
    // Two points are one line (a view that only touches the map), not the same line twice.
    const size_t edges = outline.size() == 2 ? 1 : outline.size();
    // An empty outline gives zero edges, so the modulo below is never reached with size 0.
    for (size_t k = 0; k < edges; ++k) {
      const auto& p = outline[k];
      const auto& q = outline[(k + 1) % outline.size()];
      list.lines.push_back(DrawLine{at(p, 0), at(p, 1), at(q, 0), at(q, 1), in.outlineColour});
    }
  } else if (in.hasView && std::isfinite(in.viewX) && std::isfinite(in.viewY)) {
    // Without the view's corners: its centre, clamped to the map's border.
    const float vx = std::clamp(a.left + a.cell * in.viewX, a.left, right);
    const float vy = std::clamp(a.top + a.cell * in.viewY, a.top, bottom);
    // The cross's arms are 2 cells or 3 design units long, whichever is larger.
    const float r = std::max(a.cell * 2.0f, 3.0f);
    const Rgba white{255, 255, 255, 255};
    list.lines.push_back(DrawLine{vx - r, vy, vx + r, vy, white});
    list.lines.push_back(DrawLine{vx, vy - r, vx, vy + r, white});
  }
  return list;
}

// The ping display time is held to at least 1 ms so the ping-age division in Inputs never divides
// by zero. A failed first render leaves texture_ at 0, and the ground is then drawn plain.
UI_Map::UI_Map(InterfaceRoot& root, GameMap* map, const UnitModelSet* models, uint32_t pingDisplay)
    : pingDisplayMs(std::max<uint32_t>(pingDisplay, 1)), root_(root), map_(map), models_(models) {
  centreView = [this](int32_t x, int32_t y) { root_.LookAtCell(x, y, 0); };
  RenderTerrainTexture();
}

namespace {

bool ContextCurrent() {
  // True only when the main context exists and is the one current on the calling thread.
  return platform::MainGLContext() != nullptr && SDL_GL_GetCurrentContext() == platform::MainGLContext();
}

}  // namespace

UI_Map::~UI_Map() {
  // GL names can be deleted only in their context, so deletion waits for the main context to be
  // current.
  if (texture_ != 0 && ContextCurrent()) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
  }
}

bool UI_Map::RenderTerrainTexture() {
  if (map_ == nullptr || !ContextCurrent()) return false;
  // N is also held to the adapter's texture and render buffer sizes.
  GLint textureLimit = 0, bufferLimit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &bufferLimit);
  // Starts at 2^30 and takes the smaller of each positive GL limit; a query that returns zero or
  // less is ignored.
  int32_t limit = 1 << 30;
  if (textureLimit > 0) limit = std::min<int32_t>(limit, textureLimit);
  if (bufferLimit > 0) limit = std::min<int32_t>(limit, bufferLimit);
  const int32_t n = TerrainTextureSize(root_.ScreenWidth(), root_.ScreenHeight(), limit);
  std::vector<uint8_t> rgb;
  // On failure the old texture and size stay in place.
  if (!RenderTerrainPicture(*map_, models_, n, rgb)) return false;
  const uint32_t texture = MakeTerrainTexture(rgb, n);
  if (texture == 0) return false;
  // The old texture is deleted only after the new one exists, so a failed render keeps the old
  // picture.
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
  in.nowMs = Now();
  // Without a game the default palette remains.
  if (const ClientGame* game = root_.reactionLinks.game) in.playerColours = world::ScenarioPlayerColours(game->Scenario());
  const LocalPlayerState* player = root_.localPlayer;
  std::vector<uint16_t> selected;
  if (player != nullptr)
    for (int32_t i = 0; i < player->SelectionCount(); ++i) selected.push_back(player->SelectedUnit(i));
  // Sorted so the per-unit selection test can use binary_search.
  std::sort(selected.begin(), selected.end());
  if (const world::UnitTable* units = root_.unitTable) {
    // Ids stop at 0xFFFF because dots store their slot in 16 bits.
    for (int32_t id = static_cast<int32_t>(units->FirstUnitSlot()); id < units->EndIndex() && id <= 0xFFFF; ++id) {
      const world::UnitRecord& r = units->Record(static_cast<uint16_t>(id));
      // A unit the viewed player does not see (sent without its details) has no dot.
      if (!r.present || !r.detailed || !units->OnMap(r)) continue;
      MinimapDot d{r.x, r.y, r.owner};
      d.slot = static_cast<uint16_t>(id);
      // Only the viewed player's own selected units blink.
      d.blinks = player != nullptr && r.owner == player->LocalPlayer() &&
                 std::binary_search(selected.begin(), selected.end(), d.slot);
      in.dots.push_back(d);
    }
    const Setting* hovered = root_.SettingAt(6);
    const int32_t hoveredId = hovered != nullptr ? hovered->GetInt() : 0;
    if (hoveredId > 0 && hoveredId <= 0xFFFF) {
      // A carried unit is shown at its outermost carrier.
      const uint16_t id = units->ResolveOutermostUnit(static_cast<uint16_t>(hoveredId));
      const world::UnitRecord& r = units->Record(id);
      if (r.present && r.detailed && units->OnMap(r)) {
        const std::array<double, 3> c = units->GetUnitCenter(id);
        in.hasHovered = true;
        in.hoveredX = static_cast<float>(c[0]);
        in.hoveredY = static_cast<float>(c[1]);
        in.hoveredOwner = r.owner;
      }
    }
    // The fog grid is used only when its size matches the map, so its cells line up with the map's
    // cells.
    if (units->FogActive() && units->GridWidth() == in.mapWidth && units->GridHeight() == in.mapHeight)
      in.fog = &units->FogGrid();
  }
  in.terrainTexture = texture_;
  in.showTerrain = root_.SettingBool(250) != 0;
  if (root_.HasGameView()) {
    in.hasView = true;
    in.viewX = root_.targetX;
    in.viewY = root_.targetY;
    // The ground points (height 0) of the view's four corner rays; a ray that does not
    // descend ends at its far point.
    in.hasOutline = true;
    for (size_t k = 0; k < 4; ++k) {
      const Vec3d& n = root_.gameCamera.corners[2 * k];
      const Vec3d& f = root_.gameCamera.corners[2 * k + 1];
      const double drop = n[1] - f[1];
      double gx = f[0], gy = f[2];
      // Near and far points of a corner ray are intersected with height 0. Example: near height 10
      // and far height -30 give drop 40 and t = 0.25.
      if (drop > 1e-9 && n[1] >= 0.0) {
        const double t = n[1] / drop;
        gx = n[0] + (f[0] - n[0]) * t;
        gy = n[2] + (f[2] - n[2]) * t;
      }
      in.outline[k] = {static_cast<float>(gx), static_cast<float>(gy)};
    }
    const SkinColour& c = root_.ThirdColour();
    in.outlineColour = {c.r, c.g, c.b, c.a};
  }
  in.showPings = root_.SettingBool(255) != 0;
  // Walks the ring from oldest (tail) to newest (head).
  for (size_t i = tail_; i != head_; i = (i + 1) % kPingRing) {
    const MapPing& p = pings_[i];
    // Unsigned subtraction keeps ages right across a clock wrap. Ages past 1 are clamped in
    // ComputeMinimapDrawList.
    const float age = static_cast<float>(in.nowMs - p.ms) / static_cast<float>(pingDisplayMs);
    in.pings.push_back({p.player, p.x, p.y, age});
  }
  return in;
}

// A set clock replaces the monotonic clock, which is cut to 32 bits.
uint32_t UI_Map::Now() const { return clock ? clock() : static_cast<uint32_t>(sys::MonotonicMs()); }

// head == tail means empty, so the 128 slots hold at most 127 pings. When the ring is full, the
// oldest ping is dropped by advancing the tail.
void UI_Map::AddPing(uint8_t player, uint16_t x, uint16_t y) {
  if (player >= 15) return;
  pings_[head_] = {player, x, y, Now()};
  head_ = (head_ + 1) % kPingRing;
  if (head_ == tail_) tail_ = (tail_ + 1) % kPingRing;
}

// Pings enter in the order they were added, so pruning stops at the first one still within the
// display time.
void UI_Map::PrunePings(uint32_t now) {
  while (tail_ != head_ && now - pings_[tail_].ms > pingDisplayMs) tail_ = (tail_ + 1) % kPingRing;
}

bool UI_Map::CellUnderMouse(uint32_t& cx, uint32_t& cy) const {
  const int32_t dw = root_.DesignWidth(), dh = root_.DesignHeight();
  if (dw <= 0 || dh <= 0) return false;
  // Screen pixels are scaled to design units. Example: a 1920-pixel screen with a 1024-unit design
  // maps mouse x 960 to 512. The max guards against a zero screen size.
  const double px = static_cast<double>(root_.mouseX) * dw / std::max(root_.ScreenWidth(), 1);
  const double py = static_cast<double>(root_.mouseY) * dh / std::max(root_.ScreenHeight(), 1);
  MinimapInputs in;
  in.x = rect.x, in.y = rect.y, in.width = rect.width, in.height = rect.height;
  if (const GameMap* map = root_.gameMap) {
    in.mapWidth = map->Width();
    in.mapHeight = map->Height();
  }
  return MinimapCellAt(in, px, py, cx, cy);
}

void UI_Map::OnLeftButtonDown(bool /*doubleClick*/) {
  uint32_t cx = 0, cy = 0;
  if (!CellUnderMouse(cx, cy)) return;
  const int32_t kind = root_.pendingCommandKind;
  // The cell is packed as cx in the low 12 bits and cy from bit 12, so cell (5,3) becomes 5 |
  // 3<<12 = 12293.
  if (root_.targeting && (kind == 4 || kind == 6 || kind == 7) && root_.pendingCommandButton >= 0) {
    root_.IssueCommand(static_cast<uint32_t>(root_.pendingCommandButton), cx | (cy << 12), true,
                       !root_.SettingBool(132));
    root_.targeting = false;
    return;
  }
  if (centreView) centreView(static_cast<int32_t>(cx), static_cast<int32_t>(cy));
  // Capture mode 1 lets OnMouseMove keep centring the view while the button is held.
  root_.captureMode = 1;
}

void UI_Map::OnLeftButtonUp() { root_.captureMode = 0; }

void UI_Map::OnMouseMove() {
  // Follows the mouse only during a drag that started on the map.
  if (!root_.leftButtonDown || root_.captureMode != 1) return;
  uint32_t cx = 0, cy = 0;
  if (CellUnderMouse(cx, cy) && centreView) centreView(static_cast<int32_t>(cx), static_cast<int32_t>(cy));
}

void UI_Map::OnMouseWheel(float amount) {
  uint32_t cx = 0, cy = 0;
  if (!CellUnderMouse(cx, cy)) return;
  // Centres the view on the cell before zooming.
  if (centreView) centreView(static_cast<int32_t>(cx), static_cast<int32_t>(cy));
  root_.ZoomTarget(amount, false);
}

void UI_Map::OnRightButtonDown() {
  // A replay takes no order: its note says so.
  if (root_.RefusedInAReplay()) return;
  uint32_t cx = 0, cy = 0;
  if (!CellUnderMouse(cx, cy)) return;
  // The level is held to 0..31 and fills bits 24 and up. Example: cell (5,3) at level 2 gives 5 +
  // 12288 + 33554432 = 33566725.
  const uint32_t level = static_cast<uint32_t>(std::clamp(root_.hoveredLevel, 0, 31));
  root_.IssueCommandByKind(6, cx | (cy << 12) | (level << 24), !root_.SettingBool(132));
}

void UI_Map::Draw(float x, float y, float width, float height) {
  // The stored rect is what the mouse handlers hit-test against, and stale pings are pruned before
  // the inputs are gathered.
  rect = {x, y, width, height};
  PrunePings(Now());
  const DrawList list = ComputeMinimapDrawList(Inputs(x, y, width, height));
  // The list is built every time but drawn only once the root's graphics exist.
  if (root_.GraphicsBuilt()) DrawTimelineList(root_, list);
}

void BuildMinimapWindow(InterfaceRoot& root, GameMap* map, const UnitModelSet* models, uint32_t pingDisplayMs) {
  // Built only in a game, and only when slot 2 is empty.
  if (!root.inGame || root.GetBuiltInWindow(UI_Map::kId) != nullptr) return;
  root.SetBuiltInWindow(UI_Map::kId, std::make_unique<UI_Map>(root, map, models, pingDisplayMs));
}

// Null when slot 2 is empty or holds a window of another type.
UI_Map* MinimapWindow(const InterfaceRoot& root) { return dynamic_cast<UI_Map*>(root.GetBuiltInWindow(UI_Map::kId)); }

}  // namespace panels
