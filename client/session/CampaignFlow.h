// How games move through a profile's campaign: starting a level, the engine's level-end
// signal, a saved state's campaign, the next-level and restart reactions, and what the
// engine launch takes from the profile. The callers (the client game's message pump, the
// built-in reactions, the frame's screen changes) pass in what they hold.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "session/ProfileManager.h"

class GameSession;

// Starting campaign c's level l from the campaign-level list: the level must exist in the
// loaded campaign and be reached (l not above the campaign's progress). Current campaign
// and level := c and l; the file to host (request 2), or none (nothing changed).
std::optional<std::string> StartCampaignLevel(ProfileManager& profiles, int32_t c, int32_t l);

// The engine's level-end signal (message kind 28). True when setting 57 is to become 1:
// it is not yet set and the local player is neither defeated nor victorious; a campaign
// level then saves its progress (ProfileManager::SaveCampaignProgress).
bool TakeLevelEndSignal(ProfileManager& profiles, bool campaignLevel, bool localPlayerInDefeatOrVictory,
                        bool setting57);

// A saved state's campaign and level from its head (65535: none). A game not opened as a
// campaign level copies them into the profile's current campaign and level. True when the
// game counts as a campaign level (opened as one, or both values below 65535).
bool TakeSavedStateCampaign(ProfileManager& profiles, uint16_t campaign, uint16_t level, bool openedAsCampaign);

// Reactions 58 (next level) and 59 (restart, after stopping the engine): what follows.
struct NextLevelStep {
  enum Kind {
    LeaveToMenu,  // not a campaign game, or no current level: request 6 (58) or 3 (59)
    HostLevel,    // host `path` with request 2
    ResetOnly,    // a current campaign or level outside the profile's tables: only reset the setting
  };
  Kind kind = LeaveToMenu;
  std::string path;
};
NextLevelStep NextCampaignLevel(const ProfileManager& profiles, bool openedGameIsCampaign);

// Reactions 184 and 185 leave the campaign: current campaign and level := -1.
inline void LeaveCampaign(ProfileManager& profiles) { profiles.ClearCurrent(); }

// What the engine launch passes on: the selected profile's name ("default" without one),
// the current campaign and level.
void ApplyProfileToSession(const ProfileManager& profiles, GameSession& session);
