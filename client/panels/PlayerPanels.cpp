// The resources and chrono-energy panels.
#include "panels/PlayerPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/ScenarioSettings.h"
#include "render/Font.h"
#include "panels/UnitPanelLists.h"
#include "session/LocalPlayerState.h"

namespace panels {

namespace {

// The gauge texture is read in quarter bands of t: 0 to 0.25 for the fill, 0.25 to 0.5 for the
// part about to be spent, 0.5 to 0.75 for the missing part.
constexpr size_t kEnergyTexture = 2;
constexpr size_t kResourceTexture = 4;
// Setting indices that UI_ChronoEnergy::BuildDrawList writes on every build, and clears to 0 when
// the gauge has no room or no player.
constexpr size_t kUnaffordable = 280;
constexpr size_t kBeyondGauge = 281;

PanelRgba AsRgba(const SkinColour& c) { return {c.r, c.g, c.b, c.a}; }

// Sets only the placement, the texture coordinates and the texture; the colour keeps PanelQuad's
// default until a caller sets it afterwards.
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

// The order on screen is resource1, resource2, resource4, resource3; the first is kept as stored
// and the other three are cast to int32_t.
std::array<int32_t, 4> ShownResources(const PlayerRow& row) {
  return {row.resource1, static_cast<int32_t>(row.resource2), static_cast<int32_t>(row.resource4),
          static_cast<int32_t>(row.resource3)};
}

// --- UI_Resources

void UI_Resources::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  // Cleared first, so each early return leaves an empty list rather than last frame's quads.
  list.Clear();
  const LocalPlayerState* player = root_.localPlayer;
  // Without a local player, or with an index past the player rows, nothing is drawn.
  if (!player || player->LocalPlayer() >= LocalPlayerState::kPlayers) return;
  const std::array<int32_t, 4> amounts = ShownResources(player->rows[player->LocalPlayer()]);
  // `seen` latches. The first resource gets its slot once it is non-zero, even negative; the
  // others only once positive. A resource that later drops to 0 keeps its slot.
  for (size_t k = 0; k < 4; ++k)
    if (k == 0 ? amounts[k] != 0 : amounts[k] > 0) seen[k] = 1;
  const render::Font* font = root_.FontAt(0);
  const float line = font ? font->Size() : 0.0f;
  // Stacked when the panel is more than half as tall as it is wide. For example, 100 x 60 gives
  // 120 > 100, so rows two lines high; otherwise there are four equal columns.
  const bool stacked = 2 * height > width;
  const float icon = 2 * line;
  const PanelRgba text = AsRgba(root_.WindowTextColour());
  int place = 0;
  // `place` counts only the resources already shown, so they pack without gaps, while k still
  // picks the icon's eighth of the texture: s from k/8 to (k+1)/8.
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
    // The baseline sits 1.5 lines into the two-line icon. Stacked text is right-aligned at the
    // panel's right edge; side-by-side text starts just after its icon.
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
  // A worked case: energy 30, cost value 120 and cost 0.5 give e 0.25 and c 0.5, which is
  // unaffordable but not beyond the gauge. A cost of 1.5 sets beyondGauge. A non-finite cost
  // becomes 0, and then there is no overlay.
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
  // The inner rectangle is inset on every side. A zero, negative or NaN inner size fails the `> 0`
  // tests, which clears both settings.
  const float ix = x + inset, iy = y + inset, w = width - 2 * inset, ih = height - 2 * inset;
  if (!player || !(w > 0.0f) || !(ih > 0.0f)) {
    root_.SetSettingBool(kUnaffordable, 0);
    root_.SetSettingBool(kBeyondGauge, 0);
    return;
  }
  // Without a scenario record for the viewed player the cost value stays 0, so e is 1 and the
  // gauge is full, and the lag factor stays 1.
  const uint32_t local = player->LocalPlayer();
  double costValue = 0.0, factor = 1.0;
  if (scenario && local < scenario->players.size()) {
    costValue = static_cast<double>(scenario->players[local].energyMaximum);
    factor = player->GetTimeLagFactor(-1.0, scenario->horizon, scenario->headerValue10, scenario->ticksPerSecond,
                                      scenario->environmentValue);
  }
  // The cost is counted per unit: the selection size, else 1 for a focus unit alone, else 0, which
  // means no cost overlay.
  const int32_t n = player->SelectionCount() > 0 ? player->SelectionCount() : player->FocusUnit() >= 0 ? 1 : 0;
  const ChronoGauge g = ComputeChronoGauge(player->Block().energy, costValue, n * factor);
  const GLuint texture = root_.TextureName(kEnergyTexture);
  // ComputeChronoGauge only caps e from above; negative energy is clamped here so that the fill
  // never gets a negative width.
  const auto e = static_cast<float>(std::max(g.e, 0.0));
  // s runs from 0 to e along with the width, so the texture is cropped rather than squeezed as the
  // fill shrinks.
  list.quads.push_back(Quad(ix, iy, ix + e * w, iy + ih, 0.0f, e, 0.0f, 0.25f, texture));
  root_.SetSettingBool(kUnaffordable, g.unaffordable ? 1 : 0);
  root_.SetSettingBool(kBeyondGauge, g.beyondGauge ? 1 : 0);
  if (g.c <= 0.0) return;
  const auto c = static_cast<float>(g.c);
  // When affordable, the spend band covers (e - c) to e; for example, e 0.8 and c 0.3 give 0.5 to
  // 0.8. When unaffordable with c below 1, the missing band covers e to c. From c = 1 on, only the
  // setting 281 flag shows it.
  if (!g.unaffordable)
    list.quads.push_back(Quad(ix + (e - c) * w, iy, ix + e * w, iy + ih, e - c, e, 0.25f, 0.5f, texture));
  else if (g.c < 1.0)
    list.quads.push_back(Quad(ix + e * w, iy, ix + c * w, iy + ih, e, c, 0.5f, 0.75f, texture));
}

// The texture matrix is reset and lighting turned off so the quads' s and t and their colours
// reach the screen as built; the font is null because this list holds no texts.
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

namespace panels {

namespace {
constexpr size_t kPlayerIconTexture = 0;
constexpr size_t kAlliesChosen = 33;
// Players 16 and up read as unset, so the shift stays within the 32-bit mask.
bool Bit(uint32_t mask, uint32_t p) { return p < 16 && ((mask >> p) & 1u) != 0; }
}  // namespace

std::vector<uint32_t> ListedPlayers(const LocalPlayerState& player) { return player.AlliesPanelPlayers(); }

// The order of precedence is defeat, then the victory mask, then the alliance bits. An
// out-of-range viewed player reads the empty row, so every other player shows as "enemy" with no
// sharing.
std::string AlliesLine(const LocalPlayerState& player, uint32_t p) {
  static const PlayerRow kNone{};
  const uint32_t viewed = player.LocalPlayer();
  const PlayerRow& own = viewed < LocalPlayerState::kPlayers ? player.rows[viewed] : kNone;
  const char* standing = "enemy";
  if (Bit(player.defeatMask, p)) {
    standing = "lost";
  } else if (Bit(player.victoryMask, p)) {
    // Kind 25 (player resigned) fills this mask: the players who gave the game up.
    standing = "surrendered";
  } else {
    // Both bits set means "ally"; only the viewed player's own bit means "offering alliance"; only
    // the other mask's bit means "requested alliance".
    const bool offers = Bit(own.value6, p), offered = Bit(own.allianceMask1, p);
    standing = offers && offered ? "ally" : offers ? "offering alliance" : offered ? "requested alliance" : "enemy";
  }
  const bool sends = Bit(own.value7, p), receives = Bit(own.allianceMask2, p);
  const char* sharing = sends && receives ? ", sharing data" : receives ? ", receiving data" : sends ? ", sending data" : "";
  // Names are read within their 64 bytes.
  const std::string name = p < LocalPlayerState::kPlayers ? player.displayNames[p].substr(0, 63) : std::string();
  // A connected player's line ends in a trailing space, because the disconnect marker's slot is
  // left empty.
  return name + ": " + standing + sharing + " " + (Bit(player.rosterWord, p) ? "" : "[DISCONNECTED]");
}

std::string TimeoutsLine(uint16_t timeoutsLeft) {
  // 65535 means no line at all; any other value prints signed, so 65534 shows as -2.
  if (timeoutsLeft == 0xFFFF) return {};
  return "Timeouts Left: " + std::to_string(static_cast<int16_t>(timeoutsLeft));
}

std::string TimeoutTakenLine(uint32_t remainingMs) {
  if (remainingMs == 0xFFFFFFFFu) return "timeout taken.";
  // Any value with the high bit set shows as 0:00; for example, 125000 ms gives "2:05".
  const uint32_t seconds = remainingMs >= 0x80000000u ? 0 : remainingMs / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "timeout taken. %u:%02u remaining", seconds / 60, seconds % 60);
  return text;
}

float UI_Allies::LineHeight() const {
  // A line height of 0 (no font and no fixed height) turns off both hit testing and drawing.
  if (fixedLineHeight > 0.0f) return fixedLineHeight;
  const render::Font* font = root_.FontAt(0);
  return font ? font->Size() : 0.0f;
}

int32_t UI_Allies::RowAtMouse() const {
  // The mouse is converted from screen pixels to design units; the max with 1 avoids dividing by a
  // zero screen size.
  const double mx = static_cast<double>(root_.mouseX) * root_.DesignWidth() / std::max(root_.ScreenWidth(), 1);
  const double my = static_cast<double>(root_.mouseY) * root_.DesignHeight() / std::max(root_.ScreenHeight(), 1);
  return RowAt(mx, my);
}

int32_t UI_Allies::RowAt(double x, double y) const {
  const float line = LineHeight();
  if (!(line > 0.0f) || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return -1;
  const double fx = (x - rect.x) / rect.width, fy = (y - rect.y) / rect.height;
  if (!(fx >= 0.0 && fy >= 0.0)) return -1;
  // Each row covers (r - 0.75) to (r + 0.25) lines down, matching where its icon is drawn. For
  // example, with a line of 20, a point 30 down gives 1.5 + 0.75, so row 2; the top quarter-line
  // is row 0.
  const double row = rect.height * fy / line + 0.75;
  // Guards the integer cast against huge or NaN rows.
  if (!(row < 1e6)) return -1;
  const int32_t r = static_cast<int32_t>(row);
  // Inside the panel's width the row is returned unchecked, even past the list or below the panel;
  // callers compare it with the list's length.
  if (fx < 1.0) return r;
  // Right of the panel: only over the line drawn in that row (its text starts one line in).
  const LocalPlayerState* player = root_.localPlayer;
  const render::Font* font = root_.FontAt(0);
  if (!player || !font || r < 1) return -1;
  const std::vector<uint32_t> listed = ListedPlayers(*player);
  if (static_cast<size_t>(r) > listed.size()) return -1;
  // The text starts one line in, after the icon, so its right end is rect.x + line + its width.
  const double end = rect.x + line + font->TextWidth(AlliesLine(*player, listed[static_cast<size_t>(r - 1)]));
  return x < end ? r : -1;
}

// Any row from 1 up counts. Inside the width RowAt does not check the list's length; it does so
// only beyond the right edge.
bool UI_Allies::HitsBeyondRightEdge(double x, double y) const { return RowAt(x, y) >= 1; }

float UI_Allies::HitHeight(float height) const {
  const LocalPlayerState* player = root_.localPlayer;
  const float line = LineHeight();
  if (!player || !(line > 0.0f)) return height;
  // Row r takes the mouse from (r - 0.75) to (r + 0.25) lines down (RowAtMouse).
  const float rows = (static_cast<float>(ListedPlayers(*player).size()) + 0.25f) * line;
  return std::max(height, rows);
}

void UI_Allies::OnLeftButtonDown(bool /*doubleClick*/) {
  LocalPlayerState* player = root_.localPlayer;
  const int32_t r = RowAtMouse();
  if (!player || r < 1) return;
  const std::vector<uint32_t> listed = ListedPlayers(*player);
  if (static_cast<size_t>(r) > listed.size()) return;
  // The selection is cleared before the player is chosen, and the command buttons are then rebuilt
  // for the new choice.
  player->ClearSelection();
  player->alliesPanelPlayer = static_cast<int32_t>(listed[static_cast<size_t>(r - 1)]);
  root_.UpdateCommandButtons();
}

void UI_Allies::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  list.Clear();
  // The rectangle is stored before anything else, because RowAt and RowAtMouse, called here and
  // between frames, measure against it.
  rect = {x, y, width, height};
  const LocalPlayerState* player = root_.localPlayer;
  const float line = LineHeight();
  if (!player || !(line > 0.0f)) return;
  const std::vector<uint32_t> listed = ListedPlayers(*player);
  const int32_t hovered = RowAtMouse();
  const PanelRgba text = AsRgba(root_.WindowTextColour());
  const world::PlayerColours colours = PanelPlayerColours(root_);
  bool chosen = false;
  float rowY = y;
  for (size_t i = 0; i < listed.size(); ++i, rowY += line) {
    const uint32_t p = listed[i];
    // Highlights the allies-panel choice; setting 33 then tells the skin whether any listed player
    // was chosen.
    if (static_cast<int32_t>(p) == player->alliesPanelPlayer) {
      PanelQuad bar = Quad(x, rowY + 0.25f * line, x + width, rowY + 1.25f * line, 0, 1, 0, 1, 0);
      bar.colour = AsRgba(root_.ThirdColour());
      list.quads.push_back(bar);
      chosen = true;
    }
    const std::array<uint8_t, 4>& c = world::ColourOfOwner(colours, p);
    PanelQuad icon = Quad(x, rowY + 0.25f * line, x + line, rowY + 1.25f * line, 0, 1, 0, 1,
                          root_.TextureName(kPlayerIconTexture));
    icon.colour = {c[0], c[1], c[2], 255};
    list.quads.push_back(icon);
    const std::string l = AlliesLine(*player, p);
    // The hovered row gets a half-transparent white copy shifted by one unit, pushed before the
    // normal text.
    if (hovered == static_cast<int32_t>(i) + 1) list.texts.push_back({x + line + 1, rowY + line + 1, l, {255, 255, 255, 128}});
    list.texts.push_back({x + line, rowY + line, l, text});
  }
  root_.SetSettingBool(kAlliesChosen, chosen ? 1 : 0);
  const PlayerBlock& block = player->Block();
  // Leaves half a line of gap between the player list and the timeout lines.
  rowY += 0.5f * line;
  if (const std::string t = TimeoutsLine(block.timeoutsLeft); !t.empty()) {
    list.texts.push_back({x, rowY + line, t, text});
    rowY += line;
  }
  // Values of 255 and up mean nobody holds a time-out; otherwise the pausing player's icon comes
  // before the remaining time.
  if (block.pausingPlayer < 255) {
    const std::array<uint8_t, 4>& c = world::ColourOfOwner(colours, block.pausingPlayer);
    PanelQuad icon = Quad(x, rowY + 0.25f * line, x + line, rowY + 1.25f * line, 0, 1, 0, 1,
                          root_.TextureName(kPlayerIconTexture));
    icon.colour = {c[0], c[1], c[2], 255};
    list.quads.push_back(icon);
    list.texts.push_back({x + line, rowY + line, TimeoutTakenLine(block.timeoutRemainingMs), text});
  }
}

void UI_Allies::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, root_.FontAt(0));
}

}  // namespace panels
