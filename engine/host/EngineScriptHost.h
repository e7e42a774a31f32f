// What the AI scripts' host operations do in the engine: end the engine, request an
// autosave, write the simulation logs, change the clock's time rate, and hand the view
// operations to the game's views through callbacks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/EngineClock.h"
#include "host/SimulationLogs.h"
#include "sim/GameScriptWorld.h"

class EngineScriptHost : public sim::ScriptHostOperations {
 public:
  using ExitFunction = std::function<void(int exitCode)>;

  // `clock` must outlive the host. `exit` ends the process (default std::exit); `logFolder`
  // is where the simulation logs go (empty: the working directory).
  explicit EngineScriptHost(EngineClock& clock, ExitFunction exit = {}, std::string logFolder = {});

  // --- set by the game; each defaults to doing nothing
  std::function<void()> closeServer;  // runs before the process ends
  std::function<void(uint32_t player, uint32_t tick)> jumpView;
  std::function<void(uint32_t player, double rate)> setViewTimeRate;
  std::function<void(uint32_t player, uint32_t object, bool second)> showUnit;
  std::function<void()> sendToAll;
  std::function<void(uint32_t player)> removePlayer;
  std::function<void(uint32_t player, uint16_t leadWord, std::string_view text)> appendText;
  std::function<void(uint32_t player, std::string_view text)> startText;
  std::function<void(uint32_t player)> flushText;
  // Runs after a script changed the clock's time rate (the clients follow it).
  std::function<void(float rate)> timeRateChanged;

  // --- ScriptHostOperations
  void EndEngine() override;
  void JumpView(uint32_t player, uint32_t tick) override;
  void SetViewTimeRate(uint32_t player, double rate) override;
  void RequestAutosave() override { autosaveRequested_ = true; }
  void WriteSimulationLogs(const sim::Updater& updater) override;
  void SetTimeRate(double rate) override;
  double TimeRate() const override { return clock_.TimeRate(); }
  void ShowUnit(uint32_t player, uint32_t object, bool second) override;
  void SendToAll() override;
  void RemovePlayer(uint32_t player) override;
  void AppendText(uint32_t player, uint16_t leadWord, std::string_view text) override;
  void StartText(uint32_t player, std::string_view text) override;
  void FlushText(uint32_t player) override;

  // The main loop's side of the autosave request: true once per request.
  bool AutosaveRequested() const { return autosaveRequested_; }
  bool TakeAutosaveRequest() {
    const bool requested = autosaveRequested_;
    autosaveRequested_ = false;
    return requested;
  }
  // True once EndEngine ran (an injected exit returns).
  bool Ended() const { return ended_; }
  SimulationLogs& Logs() { return logs_; }

 private:
  EngineClock& clock_;
  ExitFunction exit_;
  SimulationLogs logs_;
  bool autosaveRequested_ = false;
  bool ended_ = false;
};
