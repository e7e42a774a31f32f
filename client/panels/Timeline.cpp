/*
 * Builds the timeline bar from a snapshot. UI_Timeline::Inputs gathers the root's settings, the
 * local player's block, the scenario and the client game into TimelineInputs, and
 * ComputeTimelineDrawList turns that into quads, lines and texts in a fixed layer order, from
 * cursors at the back to the hover on top. Between frames the window keeps its own state (pings,
 * the click flash, the mouse and hover fractions and the bar's rectangle), which ComputeDrawList
 * refreshes before each build. Clicks map the mouse fraction to a tick through TickAtFraction and
 * send a jump or a time command through the local player or the root.
 */
#include "panels/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/ScenarioSettings.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "world/ModelDrawing.h"
#include "sys/Clock.h"

namespace panels {

Rgba PlayerRgba(const world::PlayerColours& colours, uint32_t player) {
  const auto& c = world::ColourOfOwner(colours, player);
  return Rgba{c[0], c[1], c[2], c[3]};
}

Rgba PlayerRgba(uint32_t player) { return PlayerRgba(world::DefaultPlayerColours(), player); }

namespace {

// Candidate label spacings in seconds, tried smallest first.
constexpr std::array<int64_t, 10> kSteps{1, 5, 10, 15, 30, 60, 120, 300, 600, 900};
// A player time with this value means the player has no place on the bar.
constexpr uint32_t kNoPlayerTime = 0x0FFFFFFFu;

Rgba PlayerColour(const TimelineInputs& in, uint32_t p, uint8_t alpha) {
  Rgba c = PlayerRgba(in.playerColours, p);
  c.a = alpha;
  return c;
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Always passes three long long arguments; formats with fewer conversions ignore the rest, and
// text past 63 characters is cut off.
std::string Format(const char* format, int64_t a, int64_t b, int64_t c = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(a), static_cast<long long>(b),
                static_cast<long long>(c));
  return buffer;
}

std::string ClockText(int64_t seconds) {
  // Negative seconds show as 0:00:00; 3725 gives "1:02:05".
  seconds = std::max<int64_t>(seconds, 0);
  return Format("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

// Picks the smallest listed step that is at least seconds / count. For example, 600 s over 8
// labels gives 75, so 120. Above 900 the quotient itself is used, and a count below 1 is treated
// as 1.
int64_t ChooseStep(int64_t seconds, int64_t count) {
  const int64_t quotient = std::max<int64_t>(seconds, 0) / std::max<int64_t>(count, 1);
  for (int64_t step : kSteps)
    if (step >= quotient) return step;
  return quotient;
}

// Rounds to the nearest tick, then keeps the result inside [start, start + span] and [0,
// kMaxTick]. For example, start 100, span 1000 and fraction 0.25 give 350; a NaN fraction gives
// start.
uint32_t TickAtFraction(int64_t start, int64_t span, double fraction) {
  span = std::max<int64_t>(span, 1);
  if (!std::isfinite(fraction)) fraction = 0.0;
  const double t = std::floor(static_cast<double>(span) * fraction + static_cast<double>(start) + 0.5);
  const double low = static_cast<double>(start);
  const double high = static_cast<double>(start + span);
  const double clamped = std::clamp(std::clamp(t, low, high), 0.0, static_cast<double>(kMaxTick));
  return static_cast<uint32_t>(clamped);
}

// Unclamped: ticks before start or after start + span give fractions below 0 or above 1.
double FractionAtTick(int64_t start, int64_t span, int64_t tick) {
  return static_cast<double>(tick - start) / static_cast<double>(std::max<int64_t>(span, 1));
}

// Keeps a jump between whole windows inside the line, with room before the first and after the
// last. For example, start 0, span 1000 and window 100 give places 100 to 800, so the tick is
// clamped to [50, 849]. The tick is returned unchanged for a window below 1, a negative start, or
// no room.
int64_t JumpTickWithinReach(int64_t tick, int64_t start, int64_t span, int64_t window) {
  if (window < 1) return tick;
  const int64_t half = window / 2;
  const int64_t firstPlace = ((start + half) / window + 1) * window;
  const int64_t lastPlace = (start + span - window - 1) / window * window;
  if (start < 0 || firstPlace > lastPlace) return tick;
  return std::clamp(tick, firstPlace - half, lastPlace + window - half - 1);
}

double UnchangeableLimit(const TimelineInputs& in) {
  const double p = static_cast<double>(in.present);
  const double a = static_cast<double>(in.valueA);
  const double b = static_cast<double>(in.valueB);
  const double f = in.valueF;
  const double d = static_cast<double>(std::max<int64_t>(in.valueD, 1));
  // Without the energy limit, the depth is (a - b) f (1 - 1/d); for example, a 100, b 20, f 2 and
  // d 4 give 120 ticks behind the present.
  if (!in.limitByEnergy) return p - (a - b) * f * (1.0 - 1.0 / d);
  if (!(in.energy > 0.0)) return p;
  if (in.costValue <= 0) return p - std::max(a * f, 0.0);
  const double e = in.energy / static_cast<double>(in.costValue);
  const double n = std::max<int32_t>(in.selectedUnits, 1);
  // With energy 60, a cost value of 120 and one unit, e is 0.5, so r = 80 x 2 / (0.5 x 4) + 40 =
  // 120 and the depth is 200 - 120 = 80. More units or less energy raise r and make the region
  // shallower.
  const double r = (a - b) * f / ((e / n) * d) + f * b;
  const double depth = a * f - r;
  if (!std::isfinite(depth)) return p;
  return depth > 0.0 ? p - depth : p;
}

// Spaces n hues evenly around the colour wheel in six sectors, at alpha 188. For example, n = 2
// gives red (h 0) and cyan (h 0.5: sector 3, f 0); n = 0 gives an empty palette.
std::vector<Rgba> CursorPalette(size_t n) {
  std::vector<Rgba> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double h = static_cast<double>(i) / static_cast<double>(n);
    const int sector = std::clamp(static_cast<int>(h * 6.0), 0, 5);
    const double f = h * 6.0 - sector;
    double r = 0, g = 0, b = 0;
    switch (sector) {
      case 0: r = 1; g = f; b = 0; break;
      case 1: r = 1 - f; g = 1; b = 0; break;
      case 2: r = 0; g = 1; b = f; break;
      case 3: r = 0; g = 1 - f; b = 1; break;
      case 4: r = f; g = 0; b = 1; break;
      default: r = 1; g = 0; b = 1 - f; break;
    }
    out[i] = {static_cast<uint8_t>(r * 255), static_cast<uint8_t>(g * 255), static_cast<uint8_t>(b * 255), 188};
  }
  return out;
}

DrawList ComputeTimelineDrawList(const TimelineInputs& in) {
  DrawList list;
  const float x = in.x, y = in.y, w = in.width, h = in.height;
  // A zero, negative or non-finite rectangle yields an empty list.
  if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y))
    return list;
  // Bounds that keep every product below in 64 bits whatever the inputs.
  constexpr int64_t kTickBound = int64_t{1} << 40;
  const int64_t span = std::clamp<int64_t>(in.span, 1, kTickBound);
  const int64_t tps = std::clamp<int64_t>(in.ticksPerSecond, 1, int64_t{1} << 24);
  const int64_t start = std::clamp<int64_t>(in.start, -kTickBound, kTickBound);
  const int64_t present = std::clamp<int64_t>(in.present, -kTickBound, kTickBound);
  const float s = std::isfinite(in.textScale) ? in.textScale : 0.0f;
  const float lh = std::isfinite(in.lineHeight) ? in.lineHeight : 0.0f;
  auto frac = [&](int64_t t) { return FractionAtTick(start, span, t); };
  auto place = [&](double f) { return x + w * static_cast<float>(f); };
  auto quad = [&](float x0, float y0, float x1, float y1, Rgba c) {
    list.quads.push_back(DrawQuad{x0, y0, x1, y1, c, c});
  };
  auto width = [&](std::string_view text) { return in.textWidth ? in.textWidth(text) : 0.0f; };
  auto text = [&](float cx, float ty, std::string str) {
    const float tw = width(str);
    list.texts.push_back(DrawText{cx - tw / 2.0f, ty, std::move(str), in.textColour});
  };
  const uint32_t viewed = std::min<uint32_t>(in.viewedPlayer, 15);
  // The viewed player's time when it has one, otherwise the present; the cursor, reach and preview
  // layers measure from it.
  const int64_t viewedTime =
      viewed < in.playerTimes.size() && in.playerTimes[viewed] != kNoPlayerTime ? in.playerTimes[viewed] : present;

  // 1. Time cursors: each a quad over the whole bar whose texture seam stands at the cursor.
  const size_t cursors = std::min(in.cursorTimes.size(), in.cursorPalette.size());
  // With the after-image on, the cursor closest to the viewed time, and less than a span from it,
  // is drawn 1.3 times as opaque; otherwise `nearest` matches none.
  if (in.showCursors && cursors > 0) {
    size_t nearest = cursors;
    if (in.afterImage) {
      int64_t best = span;
      for (size_t i = 0; i < cursors; ++i) {
        const int64_t d = std::llabs(static_cast<int64_t>(in.cursorTimes[i]) - viewedTime);
        if (d < best) best = d, nearest = i;
      }
    }
    for (size_t k = cursors; k-- > 0;) {
      const double b = k == nearest ? 1.3 : 1.0;
      Rgba c = in.paletteCursors ? in.cursorPalette[k] : in.timelineColour;
      // With the colour flag the cursor keeps its colour at alpha 128 (166 when nearest).
      // Otherwise it is three quarters grey and one quarter colour, at alpha 160 (208).
      if (in.colourFlag) {
        c.a = Byte(128.0 * b);
      } else {
        const int grey = static_cast<int>(0.299 * c.r + 0.578 * c.g + 0.114 * c.b);
        c = {static_cast<uint8_t>((3 * grey + c.r) / 4 > 255 ? 255 : (3 * grey + c.r) / 4),
             static_cast<uint8_t>((3 * grey + c.g) / 4 > 255 ? 255 : (3 * grey + c.g) / 4),
             static_cast<uint8_t>((3 * grey + c.b) / 4 > 255 ? 255 : (3 * grey + c.b) / 4), Byte(160.0 * b)};
      }
      // Texture s runs from f + 1 at the left edge to f at the right: two quads meeting at
      // the cursor, so the texture's seam stands there.
      const double fd = frac(in.cursorTimes[k]);
      const float f = std::isfinite(fd) ? static_cast<float>(std::clamp(fd, 0.0, 1.0)) : 0.0f;
      // Offsets each cursor's animation by its share of a second: 4 cursors start 0, 250, 500 and
      // 750 ms apart.
      const uint32_t phase = static_cast<uint32_t>(in.nowMs + static_cast<uint32_t>(1000u * k / cursors));
      const float cx = place(f);
      // A cursor at either end of the bar gets only one quad.
      if (f > 0.0f) list.quads.push_back(DrawQuad{x, y, cx, y + h, c, c, 13, phase, f, 0.0f});
      if (f < 1.0f) list.quads.push_back(DrawQuad{cx, y, x + w, y + h, c, c, 13, phase, 1.0f, f});
    }
  }

  // 2. Activity graph: 160 columns, five rows, scrolled by the start's column fraction.
  if (in.graph != nullptr) {
    // The fractional column at the start scrolls the bars smoothly. For example, span 1600 and
    // start 415 give 41.5 columns, so the graph shifts by half a column.
    const double o = static_cast<double>(start) * 160.0 / static_cast<double>(span);
    const float shift = static_cast<float>((o - std::floor(o)) * w / 160.0);
    const float rowH = h / 5.0f;
    const double blink = static_cast<double>(in.nowMs % 500) / 500.0;
    // The table's value picks the first column shown, and the columns wrap around the table.
    const size_t head = in.graph->value % render::FiveBitFieldTable::kEntryCount;
    for (size_t col = 0; col < 160; ++col) {
      const auto& e = in.graph->entries[(head + col) % render::FiveBitFieldTable::kEntryCount];
      const float x0 = x + static_cast<float>(col) * w / 160.0f - shift;
      const float x1 = x + static_cast<float>(col + 1) * w / 160.0f - shift;
      auto bar = [&](int row, int value, uint8_t r, uint8_t g, uint8_t b, int alphaOverride) {
        // Values are clamped to 0..31, and 0 draws nothing. The top alpha rises from 128 to 255
        // with the value over a bottom of 128, unless an override sets both.
        const double v = std::clamp(value, 0, 31) / 31.0;
        if (v <= 0.0) return;
        // `row` names the bar's baseline, a multiple of rowH below y, and the bar grows upward
        // from it by v rows.
        const float bottom = y + rowH * static_cast<float>(row);
        const uint8_t topA = alphaOverride >= 0 ? static_cast<uint8_t>(alphaOverride) : Byte(v * 127 + 128);
        const uint8_t bottomA = alphaOverride >= 0 ? static_cast<uint8_t>(alphaOverride) : 128;
        list.quads.push_back(DrawQuad{x0, bottom - static_cast<float>(v) * rowH, x1, bottom, {r, g, b, topA},
                                      {r, g, b, bottomA}});
      };
      bar(1, e[4], 247, 220, 93, -1);
      bar(1, e[5], 171, 149, 5, -1);
      // While e[6] is set, the red bar's alpha pulses between 128 and 255 every half second, since
      // |blink - 0.5| x 2 runs from 1 down to 0 and back.
      if (e[6] != 0)
        bar(2, e[1], 255, 0, 0, static_cast<int>(128 + 127 * std::fabs(blink - 0.5) * 2));
      else
        bar(2, e[1], 192, 0, 0, -1);
      bar(3, e[2], 60, 235, 240, -1);
      bar(4, e[0], 0, 255, 0, -1);
      bar(5, e[3], 155, 155, 155, -1);
    }
  }

  // 3. The region that can no longer be changed.
  {
    const double limit = UnchangeableLimit(in);
    // The region runs from the bar's left edge to the limit, clamped to the bar.
    const double f = std::clamp((limit - static_cast<double>(start)) / static_cast<double>(span), 0.0, 1.0);
    if (std::isfinite(f) && f > 0.0) list.quads.push_back(DrawQuad{x, y, place(f), y + h, {255, 255, 255, 255},
                                                                   {255, 255, 255, 255}, 17, in.nowMs, 0.0f, 1.0f});
  }

  // 4. Outside the reach of a time-targeted button (kind 3).
  if (in.pendingKind == 3) {
    // The reach extends valueG x valueF ticks on each side of the viewed time; only the parts of
    // the bar beyond it are shaded.
    const double reach = static_cast<double>(in.valueG) * in.valueF;
    const double lo = frac(viewedTime) - reach / static_cast<double>(span);
    const double hi = frac(viewedTime) + reach / static_cast<double>(span);
    if (std::isfinite(lo) && lo > 0.0)
      list.quads.push_back(DrawQuad{x, y, place(std::min(lo, 1.0)), y + h, {255, 255, 255, 255}, {255, 255, 255, 255},
                                    15, in.nowMs, 0.0f, 1.0f});
    if (std::isfinite(hi) && hi < 1.0)
      list.quads.push_back(DrawQuad{place(std::max(hi, 0.0)), y, x + w, y + h, {255, 255, 255, 255},
                                    {255, 255, 255, 255}, 15, in.nowMs, 0.0f, 1.0f});
  }

  // 5. Preview of a time command.
  if (in.pendingKind != 0) {
    const double a = std::min(frac(viewedTime), 1.0);
    // Kind 8 previews to the hover; other kinds preview to the root's estimated command time. A
    // non-finite end collapses the preview to a zero width.
    double b = in.pendingKind == 8 ? in.hoverFraction : frac(in.estimatedCommandTime);
    b = std::isfinite(b) ? std::min(b, 1.0) : a;
    list.quads.push_back(DrawQuad{place(std::min(a, b)), y, place(std::max(a, b)), y + h, {255, 255, 255, 255},
                                  {255, 255, 255, 255}, 16, in.nowMs, 0.0f, 1.0f});
  }

  // 6. The present band.
  const float presentX = place(frac(present));
  // The present band is s/2 wide.
  quad(presentX - s / 4.0f, y, presentX + s / 4.0f, y + h, {0, 0, 255, 92});

  // 7. Players in time, grouped by equal times, with their pings.
  {
    const uint32_t players = std::min<uint32_t>({in.playerCount, 15, static_cast<uint32_t>(in.playerTimes.size())});
    std::array<bool, 15> drawn{};
    for (uint32_t p = 0; p < players; ++p) {
      // Players at equal times share one dark backing quad, and the bar's height is split into one
      // slice per player in index order; the viewed player's mark is s wide, the others 0.75 s.
      if (drawn[p] || in.playerTimes[p] == kNoPlayerTime) continue;
      std::vector<uint32_t> group;
      for (uint32_t q = p; q < players; ++q)
        if (!drawn[q] && in.playerTimes[q] == in.playerTimes[p]) group.push_back(q), drawn[q] = true;
      const float px = place(frac(in.playerTimes[p]));
      quad(px - s * 0.6f, y, px + s * 0.6f, y + h, {0, 0, 0, 64});
      const float slice = h / static_cast<float>(group.size());
      for (size_t k = 0; k < group.size(); ++k) {
        const uint32_t q = group[k];
        const float half = (q == viewed ? s : 0.75f * s) / 2.0f;
        const float y0 = y + slice * static_cast<float>(k);
        quad(px - half, y0, px + half, y0 + slice, PlayerColour(in, q, 255));
        if (in.showPings) {
          // Each of up to 4 pings fades linearly from 255 to 0 over pingDisplayMs; for example,
          // 250 ms old of 1000 gives alpha 191.
          for (int32_t i = 0; i < std::clamp(in.pingCounts[q], 0, 4); ++i) {
            const double age = static_cast<double>(in.nowMs - in.pingTimes[q][static_cast<size_t>(i)]);
            const double alpha = (1.0 - age / std::max<uint32_t>(in.pingDisplayMs, 1)) * 255.0;
            quad(px - s, y0, px + s, y0 + slice, PlayerColour(in, q, Byte(alpha)));
          }
        }
      }
    }
  }

  // 8. Numbered time marks.
  for (size_t k = 0; k < in.marks.size(); ++k) {
    // 0xFFFFFFFF marks an unused slot; labels are numbered from 1 and start with a space.
    if (in.marks[k] == 0xFFFFFFFFu) continue;
    const float mx = place(frac(in.marks[k]));
    list.lines.push_back(DrawLine{mx, y, mx, y + h, {255, 255, 255, 192}});
    text(mx, y + h, Format(" %lld", static_cast<int64_t>(k + 1), 0));
  }

  // 9. Click flash.
  if (in.flashOn) {
    const float progress = std::clamp(static_cast<float>(in.nowMs - in.flashMs) / 450.0f, 0.0f, 1.0f);
    const float cx = place(frac(in.clickedTime));
    // The flash widens from 0.25 s to 1.25 s on each side over 450 ms.
    const float half = s * (0.25f + progress);
    quad(cx - half, y, cx + half, y + h, {255, 255, 255, 192});
  }

  // The hover's two texts stand in the rows of the labels above and the clock times below the
  // bar, in place of those they would cover: a row of its own above would run into the labels
  // (and the buttons over the bar), one below into whatever the skin shows under the clock.
  const bool hovering = in.mouseFractionX >= 0.0f && in.mouseFractionX <= 1.0f && in.mouseFractionY >= 0.0f &&
                        in.mouseFractionY <= 1.0f;
  const float hoverX = place(hovering ? in.mouseFractionX : 0.0f);
  std::string hoverAbove, hoverBelow;
  if (hovering) {
    const int64_t hoverTick = TickAtFraction(start, span, in.mouseFractionX);
    // Whole seconds from the present, truncated toward zero. For example, tps 10 and 125 ticks
    // back give "-0:12"; the present itself shows as "-0:00", because only d > 0 drops the sign.
    const int64_t d = (hoverTick - present) / tps;
    const int64_t a = d > 0 ? d : -d;
    hoverAbove = a < 3600 ? Format(d > 0 ? "%lld:%02lld" : "-%lld:%02lld", a / 60, a % 60)
                          : Format(d > 0 ? "%lld:%02lld:%02lld" : "-%lld:%02lld:%02lld", a / 3600, a / 60 % 60,
                                   a % 60);
    // The hover's clock time is rounded to the nearest second.
    hoverBelow = ClockText(static_cast<int64_t>(static_cast<double>(hoverTick) / tps + 0.5));
  }
  // The least gap between two texts of one row, in design units like the places and the text
  // widths: an eighth of a line at every screen size. S grows with the screen's height, so a
  // gap of S would leave out every other clock time on a tall screen, where they stand apart.
  const float textGap = lh / 8.0f;
  // A label centred at cx is left out when it would touch the hover's text of its row.
  auto clearOfHover = [&](float cx, std::string_view label, const std::string& hoverText) {
    if (!hovering) return true;
    // The centres must be at least half of both widths plus the gap apart.
    const float reach = (width(label) + width(hoverText)) / 2.0f + textGap;
    return std::fabs(cx - hoverX) >= reach;
  };

  // 10. Labels around the present and clock ticks; both loops are bounded by their counts.
  {
    const float tickLen = lh / 2.0f;
    if (clearOfHover(presentX, "present", hoverAbove)) text(presentX, y - tickLen, "present");
    list.lines.push_back(DrawLine{presentX, y, presentX, y + tickLen, in.textColour});
    const int64_t step = std::clamp<int64_t>(in.labelStep, 1, int64_t{1} << 24);
    const int64_t end = start + span;
    // A label is dropped when it lies within (step - 0.5) / 2 seconds of the bar's end; for
    // example, step 30 at 10 ticks a second leaves 147.5 ticks.
    const double margin = (static_cast<double>(step) - 0.5) / 2.0 * static_cast<double>(tps);
    const int64_t labels = std::clamp<int64_t>(in.labelCount, 1, 1000);
    // The first pass labels the future (+), the second the past (-).
    for (int dir = 1; dir >= -1; dir -= 2) {
      for (int64_t k = 1; k <= labels; ++k) {
        const int64_t t = present + dir * k * step * tps;
        if (dir > 0 ? static_cast<double>(end - t) <= margin : static_cast<double>(t - start) <= margin) break;
        const float lx = place(frac(t));
        const int64_t secs = k * step;
        // Steps under a minute are labelled in seconds, longer ones in whole minutes.
        std::string label = step < 60 ? Format(dir > 0 ? "+%lld sec" : "-%lld sec", secs, 0)
                                      : Format(dir > 0 ? "+%lld min" : "-%lld min", secs / 60, 0);
        if (clearOfHover(lx, label, hoverAbove)) text(lx, y - tickLen, std::move(label));
        list.lines.push_back(DrawLine{lx, y, lx, y + tickLen, in.textColour});
      }
    }
    const int64_t tick = std::clamp<int64_t>(in.tickStep, 1, int64_t{1} << 24);
    const int64_t firstSecond = start / tps;
    const int64_t endSecond = end / tps;
    const int64_t ticks = std::clamp<int64_t>((endSecond - firstSecond) / tick + 1, 0, 1000);
    // A clock time that would touch the one written before it keeps its tick line but not its
    // text: from ten hours on the times are wider than the ticks are apart.
    float lastClockRight = -std::numeric_limits<float>::infinity();
    // Clock ticks fall on multiples of `tick` seconds strictly after the start's second and before
    // the end's, with at most 1000 of them.
    for (int64_t k = 1, sec = (firstSecond / tick + 1) * tick; k <= ticks && sec < endSecond; ++k, sec += tick) {
      const float tx = place(frac(sec * tps));
      list.lines.push_back(DrawLine{tx, y + h - tickLen, tx, y + h, in.textColour});
      std::string label = ClockText(sec);
      const float half = width(label) / 2.0f;
      // The tick line is drawn even when its text is skipped.
      if (tx - half < lastClockRight + textGap || !clearOfHover(tx, label, hoverBelow)) continue;
      lastClockRight = tx + half;
      text(tx, y + h + lh, std::move(label));
    }
  }

  // 11. Hover, while the mouse lies over the bar.
  if (hovering) {
    // The hover mark is the viewed player's colour at alpha 64.
    quad(hoverX - s / 4.0f, y, hoverX + s / 4.0f, y + h, PlayerColour(in, viewed, 64));
    text(hoverX, y - lh / 2.0f, std::move(hoverAbove));
    text(hoverX, y + h + lh, std::move(hoverBelow));
  }
  return list;
}

// --- The window

UI_Timeline::UI_Timeline(InterfaceRoot& root, int32_t tickDivisor, uint32_t pingDisplay, int32_t labels)
    : root_(root) {
  // The palette is sized once, from the cursor count at construction and capped at kMaxCursors;
  // cursors past its length are not drawn.
  pingDisplayMs = std::max<uint32_t>(pingDisplay, 1);
  size_t cursors = 0;
  if (root_.localPlayer) cursors = root_.localPlayer->Block().extraTimes.size();
  palette = CursorPalette(std::min(cursors, kMaxCursors));
  // Both label and tick steps come from the span in whole seconds; the tick divisor is raised to 1
  // before it is used.
  const int64_t seconds = Span() / TicksPerSecond();
  labelStep = ChooseStep(seconds, labels);
  labelCount = std::max<int64_t>(seconds / labelStep, 1);
  tickDivisor = std::max<int32_t>(tickDivisor, 1);
  tickStep = ChooseStep(seconds, tickDivisor);
}

int64_t UI_Timeline::Multiplier() const {
  const ScenarioSettings* s = root_.commandLinks.scenario;
  // Without a scenario the multiplier is 2, so one tick a second and a span of 1.
  return s ? std::max<int64_t>(s->ClockRate(), 1) : 2;
}
int64_t UI_Timeline::TicksPerSecond() const { return std::max<int64_t>(Multiplier() / 2, 1); }
int64_t UI_Timeline::Span() const {
  const ScenarioSettings* s = root_.commandLinks.scenario;
  return s ? std::max<int64_t>(s->PeriodTicks(), 1) : 1;
}

int64_t UI_Timeline::Start() const {
  const ClientGame* game = root_.reactionLinks.game;
  // The client game's start wins while there is a game; the stored `start` serves otherwise.
  return game != nullptr ? int64_t{game->timelineStart} : start;
}

// An injected clock replaces the system's monotonic time.
uint32_t UI_Timeline::Now() const { return clock ? clock() : static_cast<uint32_t>(sys::MonotonicMs()); }

// Maps the mouse to design units and then to fractions of the bar; without a design size or
// rectangle both fractions are 0. A clamped call also moves hoverFraction.
void UI_Timeline::Fractions(bool clamp) {
  const int32_t dw = root_.DesignWidth(), dh = root_.DesignHeight();
  if (dw > 0 && dh > 0 && rect.width > 0.0f && rect.height > 0.0f) {
    const double mx = static_cast<double>(root_.mouseX) * dw / std::max(root_.ScreenWidth(), 1);
    const double my = static_cast<double>(root_.mouseY) * dh / std::max(root_.ScreenHeight(), 1);
    mouseFractionX = static_cast<float>((mx - rect.x) / rect.width);
    mouseFractionY = static_cast<float>((my - rect.y) / rect.height);
  } else {
    mouseFractionX = mouseFractionY = 0.0f;
  }
  if (!std::isfinite(mouseFractionX)) mouseFractionX = 0.0f;
  if (!std::isfinite(mouseFractionY)) mouseFractionY = 0.0f;
  if (clamp) {
    mouseFractionX = std::clamp(mouseFractionX, 0.0f, 1.0f);
    hoverFraction = mouseFractionX;
  }
}

void UI_Timeline::OnMouseMove() { Fractions(true); }

// A refusal also ends targeting and capture, so the click leaves no command pending.
bool UI_Timeline::RefusedInAReplay() {
  // The engine plays the recorded batches back through the recorded player's view and takes
  // none from the watcher: a jump of that view would move where the recorded orders land.
  if (!root_.RefusedInAReplay()) return false;
  root_.targeting = false;
  root_.captureMode = 0;
  return true;
}

bool UI_Timeline::RefusedOutOfTheGame() {
  if (!root_.RefusedTimeTravel()) return false;
  root_.targeting = false;
  root_.captureMode = 0;
  return true;
}

void UI_Timeline::OnLeftButtonDown(bool /*doubleClick*/) {
  if (RefusedInAReplay() || RefusedOutOfTheGame()) return;
  Fractions(true);
  const int64_t span = Span();
  clickedTime = TickAtFraction(Start(), span, mouseFractionX);
  clickMs = Now();
  flashOn = true;
  LocalPlayerState* player = root_.localPlayer;
  // Without targeting, a click sends a jump (command 0) to the clicked tick kept within whole
  // windows. With kind 3 the pending button's command is issued at the tick; with kind 8 a time
  // command is sent.
  if (!root_.targeting) {
    if (player) {
      const ScenarioSettings* scenario = root_.commandLinks.scenario;
      const int64_t window = scenario != nullptr ? scenario->window : 0;
      const int64_t jump = JumpTickWithinReach(clickedTime, Start(), span, window);
      player->AddCommand(0, 0, 0).value = static_cast<uint32_t>(std::clamp<int64_t>(jump, 0, kMaxTick));
      player->SendQueuedCommands();
      root_.SayWhenTheCooldownRuns();
    }
  } else if (root_.pendingCommandKind == 3) {
    root_.IssueCommand(static_cast<uint32_t>(root_.pendingCommandButton), clickedTime, true, false);
  } else if (root_.pendingCommandKind == 8) {
    root_.SendTimeCommand(clickedTime);
    if (player) {
      const std::vector<uint32_t>& times = player->Block().playerTimes;
      const uint32_t own = player->LocalPlayer();
      const int64_t viewedTime = own < times.size() ? times[own] : 0;
      if (static_cast<int64_t>(clickedTime) < viewedTime) {
        // A kind 8 click before the viewed player's time also queues command 1, a quarter
        // multiplier earlier but not before start + 2; for example, multiplier 20 and a click at
        // 500 give 495.
        const int64_t back = std::max<int64_t>(static_cast<int64_t>(clickedTime) - Multiplier() / 4, Start() + 2);
        player->AddCommand(1, 0, 0).value = static_cast<uint32_t>(std::clamp<int64_t>(back, 0, kMaxTick));
        player->SendQueuedCommands();
      }
    }
  }
  // Targeting and capture end after every click that was not refused.
  root_.targeting = false;
  root_.captureMode = 0;
}

void UI_Timeline::OnRightButtonDown() {
  if (RefusedInAReplay() || RefusedOutOfTheGame()) return;
  // The fractions are left unclamped here; only the tick is clamped.
  Fractions(false);
  // The clicked tick is still clamped to the time line: the engine never gets a tick outside it.
  clickedTime = TickAtFraction(Start(), Span(), mouseFractionX);
  clickMs = Now();
  flashOn = true;
  // Command kind 9 is issued only when no capture mode is active.
  if (root_.captureMode == 0) root_.IssueCommandByKind(9, clickedTime, false);
}

void UI_Timeline::AddPing(uint32_t player) {
  if (player >= 15) return;
  auto& times = pingTimes[player];
  // Shifts the older pings down so the newest sits at 0 and the oldest is dropped; the count stops
  // at 4.
  for (size_t i = times.size() - 1; i > 0; --i) times[i] = times[i - 1];
  times[0] = Now();
  pingCounts[player] = std::min(pingCounts[player] + 1, 4);
}

void UI_Timeline::TargetingBegan() {
  // A fresh target starts its preview at the bar's right end, unless kind 8 targeting is already
  // running.
  if (root_.targeting && root_.pendingCommandKind == 8) return;
  hoverFraction = 1.0f;
}

void UI_Timeline::PrunePings(uint32_t now) {
  // Drops expired pings from the oldest end; the unsigned subtraction stays right across a clock
  // wrap.
  for (size_t p = 0; p < pingCounts.size(); ++p)
    while (pingCounts[p] > 0 && now - pingTimes[p][static_cast<size_t>(pingCounts[p] - 1)] > pingDisplayMs)
      --pingCounts[p];
}

TimelineInputs UI_Timeline::Inputs(float x, float y, float width, float height) const {
  TimelineInputs in;
  in.x = x, in.y = y, in.width = width, in.height = height;
  in.nowMs = Now();
  in.multiplier = Multiplier();
  in.ticksPerSecond = TicksPerSecond();
  in.start = Start();
  in.span = Span();
  // The after-image flag follows the client game's after-image while there is a game.
  const ClientGame* game = root_.reactionLinks.game;
  in.afterImage = game != nullptr ? game->firstUpdate66 : afterImage;
  if (game != nullptr) in.playerColours = world::ScenarioPlayerColours(game->Scenario());
  if (const LocalPlayerState* p = root_.localPlayer) {
    const PlayerBlock& b = p->Block();
    in.viewedPlayer = p->LocalPlayer();
    in.playerCount = p->PlayerCount();
    in.colourFlag = p->playerFlags[0] != 0;
    in.selectedUnits = p->SelectionCount();
    in.energy = b.energy;
    in.present = b.presentTime;
    in.cursorTimes = b.extraTimes;
    in.playerTimes = b.playerTimes;
    in.marks = b.bookmarks;
    in.graph = &b.graph;
  }
  in.cursorPalette = palette;
  if (const ScenarioSettings* s = root_.commandLinks.scenario) {
    in.valueA = s->horizon;
    in.valueB = s->headerValue10;
    in.valueG = s->headerValue11;
    in.valueF = std::isfinite(s->ticksPerSecond) ? s->ticksPerSecond : 0.0;
    in.valueD = std::max<int64_t>(s->environmentValue, 1);
    const uint32_t own = in.viewedPlayer;
    in.costValue = own < ScenarioSettings::kPlayerRecords ? s->players[own].energyMaximum : 0;
  }
  // Skin settings 253, 254, 255 and 282 turn cursors, palette colours, pings and the energy limit
  // on or off.
  in.showCursors = root_.SettingBool(253);
  in.paletteCursors = root_.SettingBool(254);
  in.showPings = root_.SettingBool(255);
  in.limitByEnergy = root_.SettingBool(282);
  in.pendingKind = root_.targeting ? root_.pendingCommandKind : 0;
  in.hoverFraction = hoverFraction;
  in.mouseFractionX = mouseFractionX;
  in.mouseFractionY = mouseFractionY;
  // The hover picks a time to jump to: a player out of the game, or without a link to the
  // engine, has none to pick.
  if (root_.TimeTravelClosed()) in.mouseFractionX = in.mouseFractionY = -1.0f;
  // The estimate is fetched only for pending kinds that preview to it, not for 0 or 8.
  if (in.pendingKind != 0 && in.pendingKind != 8) in.estimatedCommandTime = root_.EstimateCommandTime();
  in.flashOn = flashOn;
  in.flashMs = clickMs;
  in.clickedTime = clickedTime;
  in.pingTimes = pingTimes;
  in.pingCounts = pingCounts;
  in.pingDisplayMs = pingDisplayMs;
  const SkinColour& c = root_.WindowTextColour();
  in.textColour = {c.r, c.g, c.b, c.a};
  in.timelineColour = timelineColour;
  // With no built font the line height stays 0 and textWidth stays empty, so every text width
  // reads 0.
  if (const render::Font* font = root_.FontAt(0); font && font->Built()) {
    in.lineHeight = font->Size();
    in.textWidth = [font](std::string_view t) { return font->TextWidth(t); };
  }
  in.textScale = root_.TextScale() * 8.0f;
  in.labelStep = labelStep;
  in.labelCount = labelCount;
  in.tickStep = tickStep;
  return in;
}

DrawList UI_Timeline::ComputeDrawList(float x, float y, float width, float height) {
  rect = {x, y, width, height};
  const uint32_t now = Now();
  // Expired pings are pruned and the flash is ended after kFlashMs before the snapshot is taken.
  // The unclamped fractions then move the hover only while the mouse lies on the bar.
  PrunePings(now);
  if (flashOn && now - clickMs > kFlashMs) flashOn = false;
  Fractions(false);
  if (mouseFractionX >= 0.0f && mouseFractionX <= 1.0f && mouseFractionY >= 0.0f && mouseFractionY <= 1.0f)
    hoverFraction = mouseFractionX;
  return ComputeTimelineDrawList(Inputs(x, y, width, height));
}

}  // namespace panels
