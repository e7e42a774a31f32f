// The home a client program test runs in: HOME and its documents under `work`/home, and the
// configuration read from `work` with no antialiasing or depth blending and the given shadows.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/Configuration.h"

namespace testing_support {

inline Configuration ProgramTestConfiguration(const std::string& work, int32_t shadowMapSize = 0) {
  setenv("HOME", (work + "/home").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (work + "/home/Documents").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  Configuration configuration = Configuration::ReadFromFolder(work);
  configuration.ShadowMapSize = shadowMapSize;
  configuration.FullScreenAntiAliasingSamples = 0;
  configuration.DepthBlending = false;
  return configuration;
}

}  // namespace testing_support
