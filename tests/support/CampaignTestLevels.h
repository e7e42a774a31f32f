// What the campaign tests against a real engine share: a global script that ends a level
// soon, a test campaign of levels that use it, and the engine's campaign arguments read from
// its command line.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "writers/CampaignWriter.h"
#include "writers/ScriptAssemblyText.h"

namespace testing_support {

// The level-end signal once the present reaches tick 5; variable 0 remembers it was sent.
inline constexpr char kQuickEndScript[] = R"(
    ext tick, 0, r30
    ext present_tick, 0, r31
    ne r30, r31, r32
    jnz r32, done
    lt r30, 5, r32
    jnz r32, done
    ext get_var, 0, r30
    jnz r30, done
    ext notify_all, 0
    set 0, r4
    ext set_var, 1, r30
done:
    ext end, 0
)";

// The engine's last three arguments: campaign, level, quoted profile.
inline std::vector<std::string> CampaignArguments(pid_t pid) {
  const std::vector<std::string> all = ProcessArguments(pid);
  if (all.size() < 3) return all;
  return std::vector<std::string>(all.end() - 3, all.end());
}

// Writes `folder`/campaign.cpg with two campaigns (levels quick0 and quick1; quick2), demo
// variants under `folder`/campaign whose global script is `kQuickEndScript`. Empty on failure,
// with `error` set; else the campaigns as written, check values included.
inline std::vector<content::CampaignEntry> WriteQuickCampaign(const std::string& folder, std::string& error) {
  std::vector<uint8_t> script;
  if (!content::AssembleScriptText(kQuickEndScript, script, error)) return {};
  std::vector<content::CampaignEntry> campaigns(2);
  const std::vector<std::pair<size_t, std::string>> levels = {{0, "quick0"}, {0, "quick1"}, {1, "quick2"}};
  for (const auto& [c, name] : levels) {
    demo::LevelVariant variant;
    variant.name = name;
    variant.units = demo::ArmyLayout({2, 0}, {2, 0});
    variant.globalScript = script;
    if (!demo::WriteLevelVariant(folder + "/campaign", variant, error)) return {};
    content::CampaignLevelEntry level{name, "campaign/" + name + ".tsc", 0, 0};
    if (!content::SetLevelCheckValues(level, folder + "/" + level.file)) {
      error = "cannot read " + level.file;
      return {};
    }
    campaigns[c].levels.push_back(level);
  }
  if (!content::WriteCampaignFile(folder + "/campaign.cpg", campaigns)) {
    error = "cannot write campaign.cpg";
    return {};
  }
  return campaigns;
}

}  // namespace testing_support
