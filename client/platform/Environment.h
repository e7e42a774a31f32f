// The client's environment switches, all read here.
#pragma once

namespace platform {

// VORLEN_NO_MESSAGE_BOXES=1: errors go to stderr only (tests and unattended runs).
bool MessageBoxesDisabled();

// VORLEN_PLAIN_TEXTURE_FORMATS=1: no compressed or sRGB texture formats, so pixel
// read-backs are exact.
bool PlainTextureFormats();

// SDL_VIDEODRIVER names `driver` ("offscreen", "dummy"): only then does that driver count
// as a display.
bool VideoDriverRequested(const char* driver);

}  // namespace platform
