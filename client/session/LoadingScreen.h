// The loading screen the client draws itself while it cannot run its frame: the loading
// picture ("skins/Loading") over the window, and a white progress bar along the bottom edge.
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

// The bar's right edge as a fraction of the width, clamped to 0..1 (a NaN fraction counts
// as 0).
float LoadingBarEnd(float fraction);
// The bar's height: the bottom 5 % of the window.
inline constexpr float kLoadingBarHeight = 0.05f;

// Loads "skins/Loading" (any of the image loader's forms, by base name) into the loading
// texture (needs a current GL context). Without a picture the screen is black with the bar.
// False when there is none.
bool LoadLoadingScreenImage();
// Deletes the loading texture (while the context is still current).
void ReleaseLoadingScreenImage();

// Sees the fraction of every DrawLoadingScreen call (tests record the loading progress with
// it); empty by default.
void SetLoadingScreenHook(std::function<void(float fraction)> hook);

// Draws one loading frame and shows it (needs a current GL context; without an output set
// it draws nothing).
void DrawLoadingScreen(float fraction);
