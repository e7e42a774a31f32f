// The real Pixelsentry program: on this machine, and on a prepared device tree, without
// ever waiting for a click.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "Desktop.h"
#include "FakeSysfs.h"
#include "TestSupport.h"

using testing_support::ProcessOptions;
using testing_support::RunProcess;

namespace {

// Unsetting both variables leaves the program no display to show a question on.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY"};

// The result depends on this machine's hardware, so any of the three exit codes passes and only
// death by a signal fails. PIXELSENTRY_ASSUME_NO keeps the program from waiting for a click.
TEST(Pixelsentry, RunsOnThisMachine) {
  ProcessOptions options;
  options.env = {{"PIXELSENTRY_ASSUME_NO", "1"}};
  options.timeoutMs = 60000;
  auto result = RunProcess(PIXELSENTRY_PATH, {}, options);
  EXPECT_EQ(result.signal, 0) << result.output;
  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1 || result.exitCode == 2) << result.output;
}

// With no display and no assumed answer, any question cannot be shown, and that must still end in
// a normal exit.
TEST(Pixelsentry, RunsOnThisMachineWithoutDisplay) {
  ProcessOptions options;
  options.unsetEnv = kNoDisplay;
  options.unsetEnv.push_back("PIXELSENTRY_ASSUME_NO");
  options.timeoutMs = 60000;
  auto result = RunProcess(PIXELSENTRY_PATH, {}, options);
  EXPECT_EQ(result.signal, 0) << result.output;
  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1 || result.exitCode == 2) << result.output;
}

class PreparedTree : public ::testing::Test {
 protected:
  // The tree and pci.ids reach the program through its environment. The 8086 device has no date,
  // so it draws only the unsupported question.
  void SetUp() override {
    adaptercheck_test::FakeDevice intel;
    intel.slot = "0000:00:02.0";
    intel.vendor = "0x8086";
    intel.device = "0x0046";
    tree.Add(intel);
    options.env = {{"PIXELSENTRY_SYSFS_ROOT", tree.Root()}, {"PIXELSENTRY_PCI_IDS", tree.PciIds()}};
    options.timeoutMs = 60000;
  }
  adaptercheck_test::FakeSysfs tree;
  ProcessOptions options;
};

// An assumed No to the first question stops the installation with exit 2, and the question is
// printed with its title.
TEST_F(PreparedTree, AssumedNoStopsTheInstallation) {
  options.env["PIXELSENTRY_ASSUME_NO"] = "1";
  auto result = RunProcess(PIXELSENTRY_PATH, {}, options);
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find("Warning: Unsupported Graphics Adapter\nYou have an Intel Corporation"),
            std::string::npos)
      << result.output;
}

// Without a display the first question cannot be shown, so the program exits 1 and names the
// question.
TEST_F(PreparedTree, NoDisplayMeansTheCheckDidNotRun) {
  options.unsetEnv = kNoDisplay;
  options.unsetEnv.push_back("PIXELSENTRY_ASSUME_NO");
  auto result = RunProcess(PIXELSENTRY_PATH, {}, options);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Could not show the question \"Warning: Unsupported Graphics Adapter\""),
            std::string::npos)
      << result.output;
}

// 0x2 is ENOENT, the errno for the missing root, printed in the same hex form as in the unit
// tests.
TEST_F(PreparedTree, UnreadableTreeExitsOne) {
  options.env["PIXELSENTRY_SYSFS_ROOT"] = tree.Root() + "/missing";
  auto result = RunProcess(PIXELSENTRY_PATH, {}, options);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(result.output, "Query for processes failed. Error code = 0x2\n");
}

// The script writes its first argument to a file beside itself. The test can then compare the
// exact address, '?' and '&' included, after reaping the child whose pid OpenPageWith returned.
TEST(PageOpener, StartsTheProgramWithTheAddress) {
  testing_support::TempDir dir;
  std::string script = dir / "opener";
  testing_support::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.seen\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  pid_t child = 0;
  ASSERT_TRUE(adaptercheck::OpenPageWith(script, "https://example.test/drivers?a=1&b=2", &child));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing_support::ReadFile(script + ".seen"), "https://example.test/drivers?a=1&b=2");
}

// Both a path that does not exist and a bare name that no program answers to make OpenPageWith
// return false.
TEST(PageOpener, MissingProgramFails) {
  testing_support::TempDir dir;
  EXPECT_FALSE(adaptercheck::OpenPageWith(dir / "no-such-opener", "https://example.test/"));
  EXPECT_FALSE(adaptercheck::OpenPageWith("pixelsentry-no-such-opener-program", "https://example.test/"));
}

}  // namespace
