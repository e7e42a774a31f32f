// The loading screen the client draws itself while it cannot run its frame: black, with a
// white progress bar along the bottom edge. (The picture above the bar comes with images.)
#pragma once
#include <cstdint>
#include <functional>

// The loading bar shows LoadingProgressBase + LoadingProgressSpan x fraction; whoever starts
// a loading stage sets them first.
extern float LoadingProgressBase;
extern float LoadingProgressSpan;

// Where the loading screen draws: the drawable's size, and what shows a drawn frame (the
// buffer swap, after which the window's pending events are pumped so it stays alive).
struct LoadingScreenOutput {
  int32_t width = 0;
  int32_t height = 0;
  std::function<void()> present;
};
void SetLoadingScreenOutput(LoadingScreenOutput output);

// The bar's right edge as a fraction of the width, clamped to 0..1 (NaN gives 0).
float LoadingBarEnd(float fraction);
// The bar's height: the bottom 5 % of the window.
inline constexpr float kLoadingBarHeight = 0.05f;

// Sees the fraction of every DrawLoadingScreen call (tests record the loading progress with
// it); empty by default.
void SetLoadingScreenHook(std::function<void(float fraction)> hook);

// Draws one loading frame and shows it (needs a current GL context; without an output set
// it does nothing).
void DrawLoadingScreen(float fraction);
