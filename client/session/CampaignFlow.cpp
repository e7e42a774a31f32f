// How games move through a profile's campaign.
#include "session/CampaignFlow.h"

#include "session/GameSession.h"

std::optional<std::string> StartCampaignLevel(ProfileManager& profiles, int32_t c, int32_t l) {
  std::optional<std::string> path = profiles.LevelPath(c, l);
  // The path is checked first. With progress 2, levels 0 to 2 start and level 3 returns nothing
  // without touching the current campaign or level.
  if (!path || l > profiles.Progress(static_cast<size_t>(c))) return std::nullopt;
  profiles.SetCurrent(static_cast<int16_t>(c), static_cast<int16_t>(l));
  return path;
}

bool TakeLevelEndSignal(ProfileManager& profiles, bool campaignLevel, bool localPlayerInDefeatOrVictory,
                        bool setting57) {
  // If setting 57 is already set, or the local player is defeated or victorious, nothing is saved
  // and the setting stays as it is.
  if (localPlayerInDefeatOrVictory || setting57) return false;
  if (campaignLevel) profiles.SaveCampaignProgress();
  return true;
}

bool TakeSavedStateCampaign(ProfileManager& profiles, uint16_t campaign, uint16_t level, bool openedAsCampaign) {
  // A game opened as a campaign level keeps the profile's current values; the saved ones are
  // ignored.
  if (openedAsCampaign) return true;
  profiles.SetCurrent(static_cast<int16_t>(campaign), static_cast<int16_t>(level));
  // The values are copied even when they are 65535, which becomes -1 as int16_t. Only two values
  // both below 65535 make the game count as a campaign level.
  return campaign < 0xFFFF && level < 0xFFFF;
}

NextLevelStep NextCampaignLevel(const ProfileManager& profiles, bool openedGameIsCampaign) {
  NextLevelStep step;
  // The default kind, LeaveToMenu, is returned when this is no campaign game or no level is
  // current.
  if (!openedGameIsCampaign || profiles.CurrentLevel() == ProfileManager::kNoCampaign) return step;
  if (std::optional<std::string> path = profiles.CurrentLevelPath()) {
    step.kind = NextLevelStep::HostLevel;
    step.path = std::move(*path);
  } else {
    step.kind = NextLevelStep::ResetOnly;
  }
  return step;
}

void ApplyProfileToSession(const ProfileManager& profiles, GameSession& session) {
  session.profileName = profiles.SelectedName();
  session.campaignIndex = profiles.CurrentCampaign();
  session.levelIndex = profiles.CurrentLevel();
}
