// The display's gamma ramp: built from the configured gamma, the ramp found before the first
// change put back at the end, and the quit signals that lead there.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

namespace platform {

using GammaRamp = std::array<uint16_t, 256>;

// Entry i = i x step, step = trunc(gamma x 255 x 0.5 + 128), computed wide and capped at
// 65535. A non-finite gamma counts as 1.0 (the identity ramp, step 255), and so does one
// whose ramp would show nothing: all black (step 0 or below) or all white past entry 0 (step
// 65535 or more).
GammaRamp BuildGammaRamp(float gamma);

// Applies BuildGammaRamp(gamma) to red, green and blue of the main window. The ramp in use
// before the first change is saved first and put back by RestoreGammaRamp, at exit (also
// after sys::Fatal) and on the quit request. A ramp the display refuses is no error.
void SetGammaRamp(float gamma);

// Puts the saved ramp back and forgets it (nothing when none was saved).
void RestoreGammaRamp();

// Test seam: sees every ramp handed to SDL (restoring = the saved one going back) and
// whether SDL took it. The SDL calls run all the same.
using GammaObserver = std::function<void(const GammaRamp& ramp, bool restoring, bool accepted)>;
void SetGammaObserver(GammaObserver observer);

// SIGINT, SIGTERM and SIGHUP become the quit request: the handler only raises a flag that
// the message loop reads (QuitSignalReceived) and turns into the quit request.
void InstallQuitSignals();
bool QuitSignalReceived();
void ClearQuitSignal();

}  // namespace platform
