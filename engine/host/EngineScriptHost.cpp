// The engine's host operations of the AI scripts.
#include "host/EngineScriptHost.h"

#include <cmath>
#include <cstdlib>

#include "sim/Updater.h"

// An empty exit function is replaced by std::exit, so EndEngine always has a function to call.
EngineScriptHost::EngineScriptHost(EngineClock& clock, ExitFunction exit, std::string logFolder)
    : clock_(clock),
      exit_(exit ? std::move(exit) : ExitFunction([](int code) { std::exit(code); })),
      logs_(std::move(logFolder)) {}

void EngineScriptHost::EndEngine() {
  // Ending twice (an injected exit returned and the script ran again) closes nothing twice.
  if (ended_) return;
  ended_ = true;
  // The server is closed before the exit runs, so its clients are dropped while the engine still
  // runs.
  if (closeServer) closeServer();
  exit_(0);
}

// This forward, and each one below it, does nothing while its callback is unset.
void EngineScriptHost::JumpView(uint32_t player, uint32_t tick) {
  if (jumpView) jumpView(player, tick);
}

void EngineScriptHost::SetViewTimeRate(uint32_t player, double rate) {
  if (setViewTimeRate) setViewTimeRate(player, rate);
}

// The log entry uses the updater's address as its id, with its tick, speed and cursors, and is
// written against the updater's own world.
void EngineScriptHost::WriteSimulationLogs(const sim::Updater& updater) {
  LoggedUpdater logged;
  logged.tick = updater.CurrentTick();
  logged.id = &updater;
  logged.speed = updater.Speed();
  logged.cursors = &updater.Cursors();
  logs_.Write(updater.World(), logged);
}

void EngineScriptHost::SetTimeRate(double rate) {
  // The script world only hands in finite rates above 0; anything else changes nothing.
  if (!std::isfinite(rate) || rate <= 0.0) return;
  // The clients are told the new rate only when UpdateClock reports that the rate changed, and
  // they get the clock's rate, not the one passed in.
  if (clock_.UpdateClock(rate, 1.0) && timeRateChanged) timeRateChanged(clock_.TimeRate());
}

void EngineScriptHost::ShowUnit(uint32_t player, uint32_t object, bool second) {
  if (showUnit) showUnit(player, object, second);
}

void EngineScriptHost::SendToAll() {
  if (sendToAll) sendToAll();
}

void EngineScriptHost::RemovePlayer(uint32_t player) {
  if (removePlayer) removePlayer(player);
}

void EngineScriptHost::AppendText(uint32_t player, uint16_t leadWord, std::string_view text) {
  if (appendText) appendText(player, leadWord, text);
}

void EngineScriptHost::StartText(uint32_t player, std::string_view text) {
  if (startText) startText(player, text);
}

void EngineScriptHost::FlushText(uint32_t player) {
  if (flushText) flushText(player);
}
