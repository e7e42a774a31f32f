// The time line window (built-in id 16): the game's whole time line as a bar, with the time
// cursors, the activity graph, the region that can no longer be changed, the present, every
// player's place in time with its pings, the numbered time marks, labels and clock ticks.
// A left click jumps the viewed player to the clicked time (or gives a pending time target);
// a right click gives the time-jump command.
//
// The window first computes a draw list from plain inputs (TimelineInputs), then draws the
// list; tests and the fuzz target read the list without GL.
//
// Index: draw list; tick arithmetic; TimelineInputs and ComputeTimelineDrawList;
// UI_Timeline (the built-in window over the interface root).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "render/FiveBitFieldTable.h"
#include "world/ModelDrawing.h"

namespace panels {

// --- Draw list

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A quad from (x0, y0) to (x1, y1) in design units. `animation` >= 0 draws it textured with
// that sprite animation's frame at `animationMs`, s from s0 (left) to s1 (right); a colour
// per edge lets the activity graph fade from its top to its bottom.
struct DrawQuad {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  Rgba top;
  Rgba bottom;
  int32_t animation = -1;
  uint32_t animationMs = 0;
  float s0 = 0.0f, s1 = 1.0f;
  // A GL texture over the quad (0: none), from (s0, t0) at the top left to (s1, t1) at the
  // bottom right, tinted by the colours.
  uint32_t texture = 0;
  float t0 = 0.0f, t1 = 1.0f;
};

struct DrawLine {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  Rgba colour;
};

// Text whose left edge stands at x, baseline at y.
struct DrawText {
  float x = 0.0f, y = 0.0f;
  std::string text;
  Rgba colour;
};

struct DrawList {
  std::vector<DrawQuad> quads;
  std::vector<DrawLine> lines;
  std::vector<DrawText> texts;
};

// Player p's colour from an owner table (15 players and a neutral one; larger numbers take the
// neutral entry); without one, the default table.
Rgba PlayerRgba(const world::PlayerColours& colours, uint32_t player);
Rgba PlayerRgba(uint32_t player);

// --- Tick arithmetic (ticks are signed 64-bit throughout; a tick the engine receives is at
// most 28 bits wide).
inline constexpr int64_t kMaxTick = (int64_t{1} << 28) - 1;

// The first of {1, 5, 10, 15, 30, 60, 120, 300, 600, 900} not below seconds / count; above
// 900 the quotient itself. A count below 1 counts as 1.
int64_t ChooseStep(int64_t seconds, int64_t count);

// The tick at a fraction of the bar: span x fraction + start, rounded, clamped to
// start..start + span and to 28 bits. A span below 1 counts as 1.
uint32_t TickAtFraction(int64_t start, int64_t span, double fraction);
// (tick - start) / span, a span below 1 counting as 1.
double FractionAtTick(int64_t start, int64_t span, int64_t tick);
// The tick a jump of the bar asks for, moved into the part of the time line the engine can
// jump to: it lands a jump on the multiple of the window at or below tick + window / 2 and
// takes none that lands at or before the start or whose window reaches the end, so a click
// at either end of the bar would jump nowhere (and still start the cooldown). The first place
// keeps half a window clear of the start, which moves on with the present before the jump
// arrives. A window below 1, or a time line too short for any place, leaves the tick as is.
int64_t JumpTickWithinReach(int64_t tick, int64_t start, int64_t span, int64_t window);

// --- Inputs and draw list

struct TimelineInputs {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;  // design units
  uint32_t nowMs = 0;
  // Clock: multiplier (twice the ticks per second), ticks per second T, start, span.
  int64_t multiplier = 2;
  int64_t ticksPerSecond = 1;
  int64_t start = 0;
  int64_t span = 1;
  // The viewed player and its state.
  uint32_t viewedPlayer = 0;
  uint32_t playerCount = 1;
  // The owner colours of the game's scenario.
  world::PlayerColours playerColours = world::DefaultPlayerColours();
  bool colourFlag = false;  // a jump would be accepted
  int32_t selectedUnits = 0;
  double energy = 0.0;
  int64_t present = 0;
  std::vector<uint32_t> cursorTimes;
  std::vector<Rgba> cursorPalette;
  std::vector<uint32_t> playerTimes;  // 0x0FFFFFFF: none
  std::array<uint32_t, 8> marks{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const render::FiveBitFieldTable* graph = nullptr;
  bool afterImage = false;
  // Scenario time values: A = horizon, B, G, F = ticks per second, D = divisor; cost value.
  int64_t valueA = 0, valueB = 0, valueG = 0;
  double valueF = 1.0;
  int64_t valueD = 1;
  int64_t costValue = 0;
  // Settings: 253 cursors, 254 cursor palette, 255 ping flashes, 282 limit by energy.
  bool showCursors = true, paletteCursors = true, showPings = true, limitByEnergy = false;
  // Targeting: the pending kind (0: none), the hover fraction, the estimated command time.
  int32_t pendingKind = 0;
  float hoverFraction = 0.0f;
  float mouseFractionX = -1.0f, mouseFractionY = -1.0f;
  int64_t estimatedCommandTime = 0;
  // Click flash.
  bool flashOn = false;
  uint32_t flashMs = 0;
  int64_t clickedTime = 0;
  // Pings: per player the wall-clock ms of its live pings, newest first.
  std::array<std::array<uint32_t, 4>, 15> pingTimes{};
  std::array<int32_t, 15> pingCounts{};
  uint32_t pingDisplayMs = 1;
  // Text: skin colours, line height L, text scale S, the label and tick steps (seconds).
  Rgba timelineColour{255, 255, 255, 255};
  Rgba textColour{255, 255, 255, 255};
  float lineHeight = 12.0f;
  float textScale = 8.0f;
  int64_t labelStep = 1;
  int64_t labelCount = 1;
  int64_t tickStep = 1;
  std::function<float(std::string_view)> textWidth;  // null: width 0
};

// The end of the region that can no longer be changed. Without setting 282 (`byEnergy`
// false): P - (A - B) x F x (1 - 1 / D). With it: e = energy / cost value, n = the selected
// units (at least 1), r = (A - B) x F / ((e / n) x D) + F x B, depth = A x F - r; P - depth
// when depth > 0, else P. No energy gives the present; a cost value of 0 or less gives the
// widest region (depth A x F).
double UnchangeableLimit(const TimelineInputs& in);

DrawList ComputeTimelineDrawList(const TimelineInputs& in);

// Hue-wheel cursor palette of n cursors (alpha 188).
std::vector<Rgba> CursorPalette(size_t n);

// --- The window

class UI_Timeline : public UI_BuiltInWindowBase {
 public:
  static constexpr uint8_t kId = 16;
  static constexpr uint32_t kFlashMs = 450;
  static constexpr size_t kMaxCursors = 4096;

  // (root, tick divisor, ping display time in ms, label count).
  UI_Timeline(InterfaceRoot& root, int32_t tickDivisor, uint32_t pingDisplayMs, int32_t labelCount);

  void OnMouseMove() override;
  void OnLeftButtonDown(bool doubleClick) override;
  void OnLeftButtonUp() override {}
  void OnRightButtonDown() override;
  void OnRightButtonUp() override {}
  void Draw(float x, float y, float width, float height) override;

  // A ping of the player: the newest of its four times; players from 15 up are ignored.
  void AddPing(uint32_t player);
  // Reaction 41's part: the hover fraction becomes 1.0 when kind-8 targeting begins.
  void TargetingBegan();

  // The inputs of a draw at the rectangle (also what the mouse handlers read).
  TimelineInputs Inputs(float x, float y, float width, float height) const;
  // The list a Draw at the rectangle would draw (prunes pings and ends the flash like Draw).
  DrawList ComputeDrawList(float x, float y, float width, float height);

  // Milliseconds; the monotonic clock when empty.
  std::function<uint32_t()> clock;
  // The time-line start without a client game (a game's follows the engine's present).
  int64_t start = 0;
  bool afterImage = false;

  float hoverFraction = 0.0f;
  float mouseFractionX = 0.0f, mouseFractionY = 0.0f;
  bool flashOn = false;
  uint32_t clickMs = 0;
  uint32_t clickedTime = 0;
  int64_t labelCount = 1;
  int64_t labelStep = 1;
  int64_t tickDivisor = 1;
  int64_t tickStep = 1;
  uint32_t pingDisplayMs = 1;
  std::array<std::array<uint32_t, 4>, 15> pingTimes{};
  std::array<int32_t, 15> pingCounts{};
  std::vector<Rgba> palette;
  // The skin's time-line colour (the cursors' colour without the palette).
  Rgba timelineColour{255, 255, 255, 255};
  WindowRect rect;

  // The clock values: multiplier, T (at least 1), span (at least 1).
  int64_t Multiplier() const;
  int64_t TicksPerSecond() const;
  int64_t Span() const;
  // The first tick of the window: the client game's, else `start`.
  int64_t Start() const;

 private:
  // In a replay a click on the bar is not sent: the replay's note says that it follows the
  // recorded game. True when the click was refused.
  bool RefusedInAReplay();
  // Once the local player is out of the game the engine drops its time jumps, and without a
  // link to the engine none reaches it: a click on the bar sends nothing and shows no flash,
  // and the console says why. True when the click was refused.
  bool RefusedOutOfTheGame();
  uint32_t Now() const;
  void Fractions(bool clamp);
  void PrunePings(uint32_t now);
  InterfaceRoot& root_;
};

// Draws a list in design units (the root's design camera current); needs a GL context.
void DrawTimelineList(const InterfaceRoot& root, const DrawList& list);

// Builds the time line into the root (in game, when the root has none yet).
void BuildTimelineWindow(InterfaceRoot& root, uint32_t pingDisplayMs);
UI_Timeline* TimelineWindow(const InterfaceRoot& root);

}  // namespace panels
