// A fresh home and a start folder for tests that find the per-user data folder.
#pragma once
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sys/Files.h"

// Sets HOME to a temporary folder (with no XDG overrides) and makes a temporary start folder
// the current directory; both are restored afterwards.
class FreshHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    savedCwd_ = cwd ? cwd : "/";
    std::free(cwd);
    ASSERT_EQ(chdir(start_.Path().c_str()), 0);
  }
  void TearDown() override {
    if (chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << savedCwd_;
  }

  // A small installed default folder in the start folder.
  void InstallDefaults() {
    ASSERT_TRUE(sys::MakeDirectories(start_ / "Vorlen_LocalUserData/profiles"));
    ASSERT_TRUE(sys::MakeDirectories(start_ / "Vorlen_LocalUserData/replays"));
    testing_support::WriteFile(start_ / "Vorlen_LocalUserData/profiles/README.txt", "profiles\r\n");
    testing_support::WriteFile(start_ / "Vorlen_LocalUserData/replays/README.txt", "replays\r\n");
  }
  std::string UserFolder() const { return home_ / "Documents/Vorlen"; }

  testing_support::TempDir home_;
  testing_support::TempDir start_;
  testing_support::ScopedHome scopedHome_{home_.Path()};
  std::string savedCwd_;
};

inline std::string GoldenFile() { return testing_support::ReadFile(CONFIG_GOLDEN_FILE); }
