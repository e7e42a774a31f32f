// The program-wide game session: the scenario file the next game or editor opens, and the
// engine process and network games around it. (Launching and linking the engine, hosting,
// joining and the lobby come with their own issues; until then these keep the file and
// report the calls to an observer.)
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class GameSession {
 public:
  explicit GameSession(int32_t localPlayer) : localPlayer_(localPlayer) {}

  int32_t LocalPlayer() const { return localPlayer_; }
  const std::string& ScenarioFile() const { return scenarioFile_; }
  void SetScenarioFile(const std::string& file) { scenarioFile_ = file; }

  // Harmless when no engine runs.
  void StopEngine();
  void CloseLobbyConnection();
  // Starts the engine and waits for it to load; the error text on failure.
  std::optional<std::string> LaunchEngine(bool network);
  void ConnectToEngine();
  // Per-frame network work.
  void Update();
  // Removes the port mappings made for hosting.
  void RemovePortMappings();

  // Sees every call above by its name (tests follow the transitions with it).
  std::function<void(const std::string&)> observer;
  // Until the engine launch is built: the failure text the next launch reports, if any.
  std::optional<std::string> nextLaunchFailure;

 private:
  void Note(const char* call) {
    if (observer) observer(call);
  }

  int32_t localPlayer_;
  std::string scenarioFile_;
};
