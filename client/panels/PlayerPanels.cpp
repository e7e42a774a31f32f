// The resources and chrono-energy panels.
#include "panels/PlayerPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/ScenarioSettings.h"
#include "render/Font.h"
#include "session/LocalPlayerState.h"

namespace panels {

namespace {

constexpr size_t kEnergyTexture = 2;
constexpr size_t kResourceTexture = 4;
constexpr size_t kUnaffordable = 280;
constexpr size_t kBeyondGauge = 281;

Rgba AsRgba(const SkinColour& c) { return {c.r, c.g, c.b, c.a}; }

PanelQuad Quad(float x0, float y0, float x1, float y1, float s0, float s1, float t0, float t1, GLuint texture) {
  PanelQuad q;
  q.x0 = x0;
  q.y0 = y0;
  q.x1 = x1;
  q.y1 = y1;
  q.s0 = s0;
  q.s1 = s1;
  q.t0 = t0;
  q.t1 = t1;
  q.texture = texture;
  return q;
}

}  // namespace

std::array<int32_t, 4> ShownResources(const PlayerRow& row) {
  return {row.resource1, static_cast<int32_t>(row.resource2), static_cast<int32_t>(row.resource4),
          static_cast<int32_t>(row.resource3)};
}

// --- UI_Resources

void UI_Resources::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  list.Clear();
  const LocalPlayerState* player = root_.localPlayer;
  if (!player || player->LocalPlayer() >= LocalPlayerState::kPlayers) return;
  const std::array<int32_t, 4> amounts = ShownResources(player->rows[player->LocalPlayer()]);
  for (size_t k = 0; k < 4; ++k)
    if (k == 0 ? amounts[k] != 0 : amounts[k] > 0) seen[k] = 1;
  const render::Font* font = root_.FontAt(0);
  const float line = font ? font->Size() : 0.0f;
  const bool stacked = 2 * height > width;
  const float icon = 2 * line;
  const Rgba text = AsRgba(root_.WindowTextColour());
  int place = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (!seen[k]) continue;
    const float px = stacked ? x : x + static_cast<float>(place) * width / 4;
    const float py = stacked ? y + static_cast<float>(place) * icon : y;
    const float pw = stacked ? width : width / 4;
    ++place;
    list.quads.push_back(Quad(px, py, px + icon, py + icon, static_cast<float>(k) / 8, static_cast<float>(k + 1) / 8,
                              0.0f, 1.0f, root_.TextureName(kResourceTexture)));
    PanelText t;
    t.text = std::to_string(amounts[k]);
    t.colour = text;
    t.y = py + 1.5f * line;
    t.rightAligned = stacked;
    t.x = stacked ? px + pw : px + icon;
    list.texts.push_back(t);
  }
}

void UI_Resources::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, root_.FontAt(0));
}

// --- UI_ChronoEnergy

ChronoGauge ComputeChronoGauge(double energy, double costValue, double cost) {
  ChronoGauge g;
  // A cost value of 0 or less has no ratio: the gauge is drawn full.
  g.e = costValue > 0.0 && std::isfinite(energy) ? std::min(energy / costValue, 1.0) : 1.0;
  g.c = std::isfinite(cost) ? cost : 0.0;
  if (g.c > 0.0 && g.e - g.c < 0.0) {
    g.unaffordable = true;
    g.beyondGauge = g.c > 1.0;
  }
  return g;
}

void UI_ChronoEnergy::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  list.Clear();
  const LocalPlayerState* player = root_.localPlayer;
  const ScenarioSettings* scenario = root_.commandLinks.scenario;
  // The inset is the skin's raw text factor.
  const float inset = root_.ScreenHeight() > 0 && root_.DesignHeight() > 0
                          ? root_.TextScale() * static_cast<float>(root_.DesignHeight()) /
                                static_cast<float>(root_.ScreenHeight())
                          : root_.TextScale();
  const float ix = x + inset, iy = y + inset, w = width - 2 * inset, ih = height - 2 * inset;
  if (!player || !(w > 0.0f) || !(ih > 0.0f)) {
    root_.SetSettingBool(kUnaffordable, 0);
    root_.SetSettingBool(kBeyondGauge, 0);
    return;
  }
  const uint32_t local = player->LocalPlayer();
  double costValue = 0.0, factor = 1.0;
  if (scenario && local < scenario->players.size()) {
    costValue = static_cast<double>(scenario->players[local].energyMaximum);
    factor = player->GetTimeLagFactor(-1.0, scenario->horizon, scenario->headerValue10, scenario->ticksPerSecond,
                                      scenario->environmentValue);
  }
  const int32_t n = player->SelectionCount() > 0 ? player->SelectionCount() : player->FocusUnit() >= 0 ? 1 : 0;
  const ChronoGauge g = ComputeChronoGauge(player->Block().energy, costValue, n * factor);
  const GLuint texture = root_.TextureName(kEnergyTexture);
  const auto e = static_cast<float>(std::max(g.e, 0.0));
  list.quads.push_back(Quad(ix, iy, ix + e * w, iy + ih, 0.0f, e, 0.0f, 0.25f, texture));
  root_.SetSettingBool(kUnaffordable, g.unaffordable ? 1 : 0);
  root_.SetSettingBool(kBeyondGauge, g.beyondGauge ? 1 : 0);
  if (g.c <= 0.0) return;
  const auto c = static_cast<float>(g.c);
  if (!g.unaffordable)
    list.quads.push_back(Quad(ix + (e - c) * w, iy, ix + e * w, iy + ih, e - c, e, 0.25f, 0.5f, texture));
  else if (g.c < 1.0)
    list.quads.push_back(Quad(ix + e * w, iy, ix + c * w, iy + ih, e, c, 0.5f, 0.75f, texture));
}

void UI_ChronoEnergy::Draw(float x, float y, float width, float height) {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_LIGHTING);
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, nullptr);
}

}  // namespace panels
