#include "GraphicsAdapterCheck.h"

#include <cstdio>
#include <optional>

namespace adaptercheck {
namespace {

bool Contains(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// The number in the first `digits` characters of the date, or nothing when the date is
// shorter than that or those characters are not all digits.
std::optional<uint32_t> LeadingNumber(const std::optional<std::string>& date, size_t digits) {
  if (!date || date->size() < digits) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = (*date)[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string UnsupportedAdapterText(const std::string& name) {
  return "You have an " + name +
         " graphics adapter.\nGraphics adapters other than those manufactured by ATI and Nvidia "
         "are not officially supported by Vorlen, although some models will work.\n\nDo you "
         "wish to continue installation?";
}

std::string OutdatedDriverText(const std::string& name) {
  return "The drivers for your " + name +
         " graphics adapter are not up to date.\n\nOutdated drivers may contain bugs that may "
         "not allow Vorlen to load.\n\nDo you wish to go to your graphic adapter manufacturer's "
         "website to download the latest drivers before installation?";
}

std::string DefectiveDriverText() {
  return "The Nvidia drivers you have installed have a known bug that Nvidia introduced in "
         "their June 25th 2010 drivers that will prevent Vorlen from working properly.  You "
         "must update to drivers dated October 16th 2010 or newer, which contain Nvidia's "
         "fix.\n\nDo you wish to Nvidia's website to download the latest drivers before "
         "installation?";
}

GraphicsAdapterCheckResult CheckGraphicsAdapter(const AdapterCheckSetup& setup) {
  VideoControllerList list = QueryVideoControllers(setup.query);
  if (!list.ok) {
    char code[64];
    std::snprintf(code, sizeof code, "Error code = 0x%x\n", static_cast<unsigned>(list.error));
    setup.print(std::string("Query for processes failed. ") + code);
    return GraphicsAdapterCheckResult::CheckFailed;
  }

  // A question that cannot be put to the user stops the check as not run: going on would
  // pass an adapter the user was never warned about.
  auto ask = [&](const char* title, const std::string& text) {
    Answer answer = setup.ask(title, text);
    if (answer == Answer::Unavailable)
      setup.print(std::string("Could not show the question \"") + title + "\":\n" + text + "\n");
    return answer;
  };

  for (const VideoController& adapter : list.controllers) {
    // Without readable ids the adapter has no name to test against any vendor; the
    // outdated-driver warning still names it by its PCI address.
    const std::string shownName = adapter.name ? *adapter.name : "PCI device " + adapter.slot;
    const std::string noName;
    const std::string& name = adapter.name ? *adapter.name : noName;

    if (Contains(name, "Intel")) {
      Answer answer = ask(kUnsupportedTitle, UnsupportedAdapterText(shownName));
      if (answer == Answer::Unavailable) return GraphicsAdapterCheckResult::CheckFailed;
      if (answer == Answer::No) return GraphicsAdapterCheckResult::Stopped;
    }

    // An unknown or short date skips the date rules: unknown is not old.
    std::optional<uint32_t> year = LeadingNumber(adapter.driverDate, 4);
    if (year && *year < 2010) {
      Answer answer = ask(kOutdatedTitle, OutdatedDriverText(shownName));
      if (answer == Answer::Unavailable) return GraphicsAdapterCheckResult::CheckFailed;
      if (answer == Answer::Yes) {
        if (Contains(name, "ATI")) setup.openPage(kAmdDriverPage);
        if (Contains(name, "NVIDIA")) setup.openPage(kNvidiaDriverPage);
        if (Contains(name, "Intel")) setup.openPage(kIntelDriverPage);
        return GraphicsAdapterCheckResult::Stopped;
      }
    }

    // The defective range is 20100625 to 20101015 inclusive.
    std::optional<uint32_t> date = LeadingNumber(adapter.driverDate, 8);
    if (date && static_cast<uint32_t>(*date - 20100625u) <= 390u && Contains(name, "NVIDIA")) {
      Answer answer = ask(kDefectiveTitle, DefectiveDriverText());
      if (answer == Answer::Unavailable) return GraphicsAdapterCheckResult::CheckFailed;
      if (answer == Answer::Yes) {
        setup.openPage(kNvidiaFixedDriverPage);
        return GraphicsAdapterCheckResult::Stopped;
      }
    }
  }
  return GraphicsAdapterCheckResult::Passed;
}

}  // namespace adaptercheck
