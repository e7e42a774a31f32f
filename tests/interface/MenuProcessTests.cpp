// Vorlen over broken skins: a skin or font failure is reported and ends the program with 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "sys/Files.h"
#include "writers/WriterFiles.h"

namespace {

const std::string kVorlen = VORLEN_PROGRAM;
const std::string kSkins = VORLEN_BUILT_SKINS;

class MenuProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::filesystem::create_directories(home / "Documents/Vorlen");
    testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                               "DisplayFullScreen=0\nDisplayXResolution=320\nDisplayYResolution=240\n");
    std::filesystem::create_directories(folder / "skins");
  }
  testing_support::ProcessResult Run() {
    testing_support::ProcessOptions options;
    options.workingDirectory = folder.Path();
    options.env["VORLEN_NO_MESSAGE_BOXES"] = "1";
    options.env["HOME"] = home.Path();
    options.unsetEnv = {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"};
    options.timeoutMs = 20000;
    return testing_support::RunProcess(kVorlen, {}, options);
  }
  testing_support::TempDir home;
  testing_support::TempDir folder;
};

TEST_F(MenuProcess, ACutMenuSkinEndsWithOne) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(sys::ReadWholeFile(kSkins + "/menu.skn", bytes));
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(content::SaveBytes(folder / "skins/menu.skn", bytes));
  const testing_support::ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error loading skin file"), std::string::npos) << result.output;
}

TEST_F(MenuProcess, AMissingMenuSkinEndsWithOneAndNamesTheFile) {
  const testing_support::ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Could not load skin file skins/menu.skn."), std::string::npos) << result.output;
}

}  // namespace
