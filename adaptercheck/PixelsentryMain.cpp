// Pixelsentry, the graphics-adapter check run at installation. Its exit code tells the
// installer whether to go on: 0 go on, 1 the check could not run, 2 the user stopped.
//
// Environment: PIXELSENTRY_ASSUME_NO=1 answers every question No without a message box
// (for unattended runs). PIXELSENTRY_SYSFS_ROOT and PIXELSENTRY_PCI_IDS replace /sys and
// the pci.ids path, so the program can be tried on a prepared device tree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <SDL.h>

#include "Desktop.h"
#include "GraphicsAdapterCheck.h"

int main() {
  using namespace adaptercheck;
  AdapterCheckSetup setup;
  if (const char* root = std::getenv("PIXELSENTRY_SYSFS_ROOT"); root && *root)
    setup.query.sysfsRoot = root;
  if (const char* ids = std::getenv("PIXELSENTRY_PCI_IDS"); ids && *ids)
    setup.query.pciIdsPath = ids;
  const char* assumeNo = std::getenv(kAssumeNoVariable);
  if (assumeNo && std::strcmp(assumeNo, "1") == 0)
    setup.ask = AnswerNo;
  else
    setup.ask = AskWithMessageBox;
  setup.openPage = OpenPageInBrowser;
  setup.print = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  GraphicsAdapterCheckResult result = CheckGraphicsAdapter(setup);
  SDL_Quit();
  return static_cast<int>(result);
}
