// What the campaign tests against a real engine share: a global script that ends a level
// soon, and the engine's campaign arguments read from its command line.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "TestSupport.h"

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

}  // namespace testing_support
