// A profile whose campaign plays the demo, for the program's campaign transitions: the
// campaign file in `folder` names its levels relative to it, "levels" there leads to the
// demo's folder, and the program's profile manager keeps its profiles in `folder` too.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/startup/ClientProgram.h"
#include "session/ProfileManager.h"
#include "writers/CampaignWriter.h"

namespace testing_support {

// The demo's path as the campaign's levels reach it.
inline std::string CampaignDemoPath(const std::string& folder) { return folder + "/levels/demo.tsc"; }

// `levelFiles` per campaign, relative to `folder`; profile "tester" made and selected. The
// program's next screen links its reactions to these profiles.
inline void GiveDemoCampaign(ClientProgram& program, const std::string& folder,
                             const std::vector<std::vector<std::string>>& levelFiles) {
  std::error_code error;
  std::filesystem::create_directory_symlink(VORLEN_DEMO_FOLDER, folder + "/levels", error);
  std::vector<content::CampaignEntry> campaigns(levelFiles.size());
  for (size_t c = 0; c < levelFiles.size(); ++c)
    for (const std::string& file : levelFiles[c]) campaigns[c].levels.push_back({file, file, 0, 0});
  ASSERT_TRUE(content::WriteCampaignFile(folder + "/campaign.cpg", campaigns));
  program.profiles = std::make_unique<ProfileManager>(folder, folder);
  ASSERT_TRUE(CreateProfileFromInput(*program.profiles, "tester").selected);
  ASSERT_TRUE(program.profiles->HasCampaign()) << program.profiles->LastError();
}

}  // namespace testing_support
