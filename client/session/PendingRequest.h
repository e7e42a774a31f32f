// The client's screen changes: any code stores a request, and the next frame carries it out
// before it draws anything. Only the last request stored before the frame runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace RequestCode {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kSavedGame = 1;
inline constexpr int32_t kCampaignLevel = 2;
inline constexpr int32_t kScenario = 3;
inline constexpr int32_t kHostedGame = 4;
inline constexpr int32_t kJoinedGame = 5;
inline constexpr int32_t kMainMenu = 6;
inline constexpr int32_t kLevelEditor = 7;
inline constexpr int32_t kQuit = 8;
}  // namespace RequestCode

extern int32_t PendingRequest;
// The level file the editor request opens; empty (or none) asks for a new level. The
// request takes it and leaves none.
extern std::optional<std::string> EditorLevelFile;
