// The graphics-adapter check run as a step of the game's installation: it goes through the
// installed video controllers, warns about unsupported adapters and old or defective
// drivers, offers the vendor's driver page, and tells the installer whether to go on.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "VideoControllers.h"

namespace adaptercheck {

// The exit code for the installer.
enum class GraphicsAdapterCheckResult : int {
  Passed = 0,       // every adapter checked; the installation may go on
  CheckFailed = 1,  // the check could not run
  Stopped = 2,      // the user declined to continue or went to a driver page
};

enum class Answer { Yes, No, Unavailable };

// Asks a Yes/No question in a message box (title, text). Unavailable: no box could be shown.
using QuestionBox = std::function<Answer(const std::string& title, const std::string& text)>;
// Opens a web page in the user's browser.
using PageOpener = std::function<void(const std::string& url)>;
// Standard output of the program.
using TextOutput = std::function<void(std::string_view text)>;

struct AdapterCheckSetup {
  VideoControllerQuery query;
  QuestionBox ask;
  PageOpener openPage;
  TextOutput print;
};

// Driver download pages.
inline constexpr const char* kAmdDriverPage = "https://www.amd.com/en/support/download/drivers.html";
inline constexpr const char* kNvidiaDriverPage = "https://www.nvidia.com/Download/index.aspx";
inline constexpr const char* kIntelDriverPage = "https://www.intel.com/content/www/us/en/download-center/home.html";
inline constexpr const char* kNvidiaFixedDriverPage = "https://www.nvidia.com/en-us/drivers/";

inline constexpr const char* kUnsupportedTitle = "Warning: Unsupported Graphics Adapter";
inline constexpr const char* kOutdatedTitle = "Warning: Outdated graphics adapter drivers";
inline constexpr const char* kDefectiveTitle =
    "Warning: Defective Nvidia graphics adapter driver version detected";

std::string UnsupportedAdapterText(const std::string& name);
std::string OutdatedDriverText(const std::string& name);
std::string DefectiveDriverText();

// Runs the whole check and returns the installer's exit code.
GraphicsAdapterCheckResult CheckGraphicsAdapter(const AdapterCheckSetup& setup);

}  // namespace adaptercheck
