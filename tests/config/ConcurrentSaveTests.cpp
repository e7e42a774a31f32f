// A reader in one process never sees a partly written configuration.ini while another
// process saves it again and again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "config/Configuration.h"
#include "sys/Files.h"

using testing_support::TempDir;

namespace {

size_t CountKeys(const std::string& text) {
  Configuration table;
  table.LoadText(text);
  size_t keys = 0;
  for (const ConfigEntry& entry : table.Entries()) keys += entry.key.has_value();
  return keys;
}

TEST(ConcurrentSave, ReaderNeverSeesATruncatedFile) {
  TempDir folder;
  Configuration::ReadFromFolder(folder.Path());
  const std::string path = folder / "configuration.ini";

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The saving process: the file grows and shrinks with every save, so an in-place
    // rewrite would show the reader short and mixed files.
    Configuration writer;
    writer.Load(path);
    for (int i = 0; i < 400; ++i) {
      writer.SetString("CustomSkinFile", (i % 2) ? std::string(3000, 'x') : std::string());
    }
    _exit(0);
  }

  int reads = 0;
  int status = 0;
  bool childDone = false;
  // A failed check returns early: stop and reap the saving process then too.
  struct Reaper {
    pid_t pid;
    bool& done;
    ~Reaper() {
      if (done) return;
      kill(pid, SIGKILL);
      int ignored = 0;
      waitpid(pid, &ignored, 0);
    }
  } reaper{child, childDone};
  while (!childDone || reads < 200) {
    if (!childDone && waitpid(child, &status, WNOHANG) == child) childDone = true;
    std::string text;
    ASSERT_TRUE(sys::ReadWholeFile(path, text));
    ++reads;
    ASSERT_GE(text.size(), 2u);
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << "after " << reads << " reads";
    ASSERT_EQ(CountKeys(text), 48u) << "after " << reads << " reads";
    if (reads > 2000000) break;  // a stuck child must not hang the test
  }
  if (!childDone) FAIL() << "the saving process did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
