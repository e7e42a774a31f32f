// The game session's first form: the scenario file and the calls the transitions make.
#include "session/GameSession.h"

void GameSession::StopEngine() { Note("StopEngine"); }
void GameSession::CloseLobbyConnection() { Note("CloseLobbyConnection"); }
std::optional<std::string> GameSession::LaunchEngine(bool network) {
  Note(network ? "LaunchEngine network" : "LaunchEngine");
  std::optional<std::string> failure = std::move(nextLaunchFailure);
  nextLaunchFailure.reset();
  return failure;
}
void GameSession::ConnectToEngine() { Note("ConnectToEngine"); }
void GameSession::Update() {}
void GameSession::RemovePortMappings() { Note("RemovePortMappings"); }
