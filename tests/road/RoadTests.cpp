// A new player's road, end to end: the real Vorlen from build/bin under the display, a fresh
// home with the default configuration (only the network ports are moved to free ones, so that
// other programs on this machine cannot answer), input through xdotool, screenshots read back
// pixel by pixel. The steps share one home and one client and run in the order written here;
// the last three, which each start a client of their own, run as a process of their own too.
// Screenshots for people land in build/pictures/.
//
// Expected colours come from the content's sources: the unit models' team colours, the ground
// tile texture's fill colours (data/terrain/ground.terrain), the loading picture's sky
// (data/skins/loading-picture.txt) and its white bar; places come from the skins'
// window statements (data/skins/*.txt).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EngineHarness.h"
#include "TestSupport.h"
#include "XWindowClose.h"
#include "bytes/ByteWriter.h"
#include "host/EngineLink.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "host/ScenarioSettings.h"
#include "net/MessageClient.h"
#include "sys/Files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBin = VORLEN_BIN_FOLDER;
const std::string kPictures = VORLEN_PICTURES_FOLDER;
const std::string kSkins = VORLEN_SKIN_SOURCES;

// Liveness limits, not speed checks (see testing_support::TimeFactor).
using testing_support::TimeFactor;

int LimitMs(double seconds) { return static_cast<int>(seconds * 1000.0 * TimeFactor()); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// ---- the screen

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGB rows from the top
  bool Empty() const { return pixels.empty(); }
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// A PPM file kept as build/pictures/<name>.png. The picture is written under a name of this
// process's own and then renamed: the parts of the road run at once and take some of the same
// pictures, and a reader always finds one of them whole.
void KeepAsPng(const std::string& ppm, const std::string& name) {
  const std::string png = kPictures + "/.road-" + std::to_string(getpid()) + "-" + name + ".png";
  std::error_code error;
  if (std::system(("convert " + ppm + " " + png + " 2>/dev/null").c_str()) == 0)
    fs::rename(png, kPictures + "/" + name + ".png", error);
  fs::remove(png, error);
}

void SavePicture(const Shot& shot, const std::string& name);

// The whole display, read through Xlib (an external grabber per look would cost most of a
// second of processor time, and the road looks hundreds of times); kept as
// build/pictures/<name>.png when a name is given. The grab is tried again when it fails (a
// busy server); an empty shot only after three failures.
Shot Screenshot(const std::string& name = "") {
  Shot shot;
  for (int attempt = 0; attempt < 3 && shot.Empty(); ++attempt) {
    if (attempt > 0) Pause(200);
    xclose::ScreenPixels screen;
    if (!screen.Whole(shot.width, shot.height, shot.pixels)) shot = {};
  }
  if (!shot.Empty() && !name.empty()) SavePicture(shot, name);
  return shot;
}

// Writes a screenshot already read as build/pictures/<name>.png.
void SavePicture(const Shot& shot, const std::string& name) {
  fs::create_directories(kPictures);
  const std::string ppm = kPictures + "/.road-keep-" + std::to_string(getpid()) + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.pixels.data()), static_cast<std::streamsize>(shot.pixels.size()));
  }
  KeepAsPng(ppm, name);
  fs::remove(ppm);
}

void MoveTo(int x, int y) { Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)); }

void Click(int x, int y, int button = 1) {
  MoveTo(x, y);
  Pause(150);
  Shell("xdotool click " + std::to_string(button));
  Pause(300);
}

void Drag(int x0, int y0, int x1, int y1) {
  MoveTo(x0, y0);
  Pause(150);
  Shell("xdotool mousedown 1");
  Pause(150);
  MoveTo((x0 + x1) / 2, (y0 + y1) / 2);
  Pause(150);
  MoveTo(x1, y1);
  Pause(150);
  Shell("xdotool mouseup 1");
  Pause(300);
}

void Type(const std::string& asciiText) { Shell("xdotool type --delay 60 '" + asciiText + "'"); }

struct Point {
  int x = 0, y = 0;
};

// Where a top-level window of a skin source lies on the screen: its anchor, position and the
// first non-empty size its statements give, in design units (768 high, as wide as the
// screen's aspect gives). The middle of the window, or nothing when the skin has no such window.
std::optional<Point> SkinWindowMiddle(const std::string& skin, const std::string& window, int width, int height) {
  std::ifstream in(kSkins + "/" + skin);
  std::string line;
  bool inside = false;
  double ax = 0, ay = 0, px = 0, py = 0, sw = 0, sh = 0;
  bool found = false;
  while (std::getline(in, line)) {
    const std::string trimmed = line.substr(0, line.find('#'));
    std::istringstream words(trimmed);
    std::string first;
    words >> first;
    if (trimmed.rfind("  window ", 0) == 0) {
      if (inside) break;
      std::string name;
      words >> name;
      inside = name == window;
      found = found || inside;
      continue;
    }
    if (!inside) continue;
    if (first == "anchor") words >> ax >> ay;
    if (first == "position") words >> px >> py;
    std::string rest = trimmed;
    const size_t colon = rest.find(": size ");
    if (first == "size" || colon != std::string::npos) {
      std::istringstream sizes(first == "size" ? trimmed.substr(trimmed.find("size") + 4) : rest.substr(colon + 7));
      double w = 0, h = 0;
      sizes >> w >> h;
      if (sw == 0 && w > 0 && h > 0) {
        sw = w;
        sh = h;
      }
    }
  }
  if (!found || sw == 0) return std::nullopt;
  const double scale = height / 768.0;
  const double designWidth = width / scale;
  return Point{static_cast<int>((ax * designWidth + px + sw / 2) * scale),
               static_cast<int>((ay * 768.0 + py + sh / 2) * scale)};
}

// ---- colours

bool Near(Rgb c, Rgb want, int tolerance) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
         std::abs(c.b - want.b) <= tolerance;
}
// Team colours of the unit models: Red's band (255, 0, 0), Blue's (0, 0, 255) as the demo's
// scenario gives them, lit and tinted within these bounds; the sky, the water and the pads fall outside them.
bool IsRedUnit(Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; }
bool IsBlueUnit(Rgb c) { return c.b > 200 && c.r < 90 && c.g < 130; }

struct Cluster {
  int count = 0;
  double x = 0, y = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// The pixels of one colour class between the game's top bar and its lower panel.
Cluster Find(const Shot& shot, const std::function<bool(Rgb)>& is, int top, int bottom, int left = 0,
             int right = 1 << 30) {
  Cluster c;
  for (int y = top; y < std::min(bottom, shot.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, shot.width); ++x)
      if (is(shot.At(x, y))) {
        ++c.count;
        c.x += x;
        c.y += y;
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x);
        c.top = std::min(c.top, y);
        c.bottom = std::max(c.bottom, y);
      }
  if (c.count) {
    c.x /= c.count;
    c.y /= c.count;
  }
  return c;
}

// ---- processes

// A process's /proc file; empty when it cannot be read whole (the process ended meanwhile).
std::string ReadProc(pid_t pid, const char* what) {
  std::string text;
  sys::ReadWholeFile("/proc/" + std::to_string(pid) + "/" + what, text);
  return text;
}

// Living processes named `name` whose environment has this HOME (the engine inherits the
// client's): other programs on this machine are left out.
std::vector<pid_t> ProcessesWithHome(const std::string& name, const std::string& home) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string base = entry.path().filename();
    if (base.empty() || !std::all_of(base.begin(), base.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(base);
    std::string comm = ReadProc(pid, "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != name) continue;
    const std::string state = ReadProc(pid, "stat");
    const size_t close = state.rfind(')');
    if (close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z') continue;
    const std::string env = ReadProc(pid, "environ");
    const std::string want = "HOME=" + home;
    for (size_t start = 0, end; start < env.size(); start = end + 1) {
      end = env.find('\0', start);
      if (end == std::string::npos) end = env.size();
      if (env.compare(start, end - start, want) == 0) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

bool WaitUntil(const std::function<bool()>& done, int limitMs, int stepMs = 100) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    if (done()) return true;
    Pause(stepMs);
  }
  return done();
}

// Clicks `button`, then moves the pointer to `away`, until `shown` holds: a click that comes
// while the client is busy can be lost, so the button is pressed again every few seconds.
bool PressUntil(const Point& button, const Point& away, const std::function<bool()>& shown, int limitMs) {
  auto lastPress = Clock::now() - std::chrono::hours(1);
  return WaitUntil(
      [&] {
        if (shown()) return true;
        if (Clock::now() - lastPress > std::chrono::milliseconds(LimitMs(3))) {
          Click(button.x, button.y);
          MoveTo(away.x, away.y);
          lastPress = Clock::now();
        }
        return false;
      },
      limitMs);
}

// ---- the shared road

struct Road {
  testing_support::TempDir home;
  pid_t client = -1;
  int width = 0, height = 0;
  std::string documents() const { return home / "Documents/Vorlen"; }
  std::vector<pid_t> Engines() const { return ProcessesWithHome("Tidewarden", home.Path()); }
  // Red's cluster and the order's target of step 3, for the replay step.
  Point target;
  uint32_t targetCell = 0;  // the Move's packed cell as the engine took it
  Clock::time_point unpausedAt;  // when the engine took the game's first unpause (its tick 0)
  bool moved = false;
  bool inGame = false;
};

Road& TheRoad() {
  static Road road;
  return road;
}

// Waits up to `limitMs` for the client to end; its wait status, or nothing.
std::optional<int> WaitForClient(int limitMs) {
  Road& road = TheRoad();
  if (road.client <= 0) return std::nullopt;
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  do {
    int status = 0;
    if (waitpid(road.client, &status, WNOHANG) == road.client) {
      road.client = -1;
      return status;
    }
    Pause(10);
  } while (Clock::now() < end);
  return std::nullopt;
}

void KillClient() {
  Road& road = TheRoad();
  if (road.client > 0) {
    kill(road.client, SIGKILL);
    waitpid(road.client, nullptr, 0);
    road.client = -1;
  }
}

// Starts the client on the main menu and waits until the menu is drawn.
bool StartClient() {
  Road& road = TheRoad();
  KillClient();
  MoveTo(road.width - 1, road.height - 1);
  // A spawn refused for a moment (a loaded machine) is tried again.
  for (int attempt = 0; attempt < 3 && road.client <= 0; ++attempt) {
    if (attempt > 0) Pause(500);
    road.client = testing_support::SpawnClient(kBin + "/Vorlen", kBin, road.home.Path());
  }
  if (road.client <= 0) {
    std::fprintf(stderr, "road: Vorlen could not be started\n");
    return false;
  }
  if (!xclose::WaitForDrawnWindow("Vorlen", road.client, LimitMs(60))) {
    int status = 0;
    if (waitpid(road.client, &status, WNOHANG) == road.client) {
      std::fprintf(stderr, "road: Vorlen ended before it drew its window (status %d)\n", status);
      road.client = -1;
    } else {
      std::fprintf(stderr, "road: Vorlen runs but showed no drawn window (or the display refused the test)\n");
    }
    return false;
  }
  // The first frames come before the menu answers the mouse.
  Pause(1000);
  road.inGame = false;
  return true;
}

std::optional<Point> Menu(const std::string& window) {
  return SkinWindowMiddle("menu.txt", window, TheRoad().width, TheRoad().height);
}
std::optional<Point> Game(const std::string& window) {
  return SkinWindowMiddle("game.txt", window, TheRoad().width, TheRoad().height);
}

bool ClickMenu(const std::string& window) {
  const std::optional<Point> p = Menu(window);
  if (!p) return false;
  Click(p->x, p->y);
  return true;
}

// Opens a page of the menu: clicks its button until the button's edge shows it chosen (a
// click that comes while the menu is still starting is lost). The wait ends as soon as the
// page shows; its limit of 60 s is for a busy machine, where a new client's menu may take
// half a minute to answer.
bool OpenMenuPage(const std::string& nav) {
  const std::optional<Point> p = Menu(nav);
  if (!p) return false;
  // A point on the button's left edge, 2 design units in: the edge picture, not the face.
  const double scale = TheRoad().height / 768.0;
  const int edgeX = p->x - static_cast<int>(113 * scale);
  const auto end = Clock::now() + std::chrono::milliseconds(LimitMs(60));
  while (Clock::now() < end) {
    Click(p->x, p->y);
    MoveTo(TheRoad().width - 1, TheRoad().height - 1);
    Pause(300);
    // The chosen page's edge is the warm "edge-on" picture: red above blue.
    const Rgb edge = Screenshot().At(edgeX, p->y);
    if (edge.r > edge.b + 40) return true;
  }
  return false;
}

// The game area between the top bar and the lower panel.
int GameTop() { return TheRoad().height * 6 / 100; }
int GameBottom() { return TheRoad().height * 74 / 100; }
// Where units are looked for: below the time line (game.txt: position 58, size 40), whose
// present marker is Red's colour and whose present band is blue, and which stands over the
// view's top even before any unit is drawn.
int UnitsTop() { return static_cast<int>((58 + 40) * TheRoad().height / 768.0) + 2; }

// The white bar along the bottom from the left, the picture's night sky at the top, on a
// screen of `width` x `height` whose pixels `at` gives.
template <typename PixelAt>
bool LooksLikeLoading(int width, int height, PixelAt at) {
  return Near(at(1, height - 2), {255, 255, 255}, 8) && Near(at(width / 2, 1), {12, 20, 52}, 16);
}
bool LooksLikeLoading(const Shot& shot) {
  return LooksLikeLoading(shot.width, shot.height, [&](int x, int y) { return shot.At(x, y); });
}

// Watches the screen for the loading picture while it lives, reading only the pixels that
// tell it: a loading that lasts less than a whole screenshot takes is still seen.
class LoadingWatch {
 public:
  LoadingWatch(int width, int height)
      : thread_([this, width, height] {
          xclose::ScreenPixels screen;
          const auto at = [&](int x, int y) {
            const uint32_t rgb = screen.At(x, y).value_or(0);
            return Rgb{static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
          };
          while (!stop_ && !seen_) {
            if (LooksLikeLoading(width, height, at))
              seen_ = true;
            else
              Pause(10);
          }
        }) {}
  ~LoadingWatch() {
    stop_ = true;
    thread_.join();
  }
  LoadingWatch(const LoadingWatch&) = delete;
  LoadingWatch& operator=(const LoadingWatch&) = delete;
  bool Seen() const { return seen_; }

 private:
  std::atomic<bool> stop_{false}, seen_{false};
  std::thread thread_;
};

bool UnitsShown(const Shot& shot) {
  // Either side may have lost its units in a saved game: both together.
  return Find(shot, IsRedUnit, UnitsTop(), GameBottom()).count + Find(shot, IsBlueUnit, UnitsTop(), GameBottom()).count >
         100;
}

// From a list page of the menu (`nav`): the list's first row, then the page's button; then
// screenshots until the units show. True when the game showed; `loading` tells whether a
// loading screen was seen on the way.
bool StartFromList(const std::string& nav, const std::string& listWindow, const std::string& button, bool* loading,
                   Shot* game, bool keepPictures);

// From the scenario page: the demo's row (the only scenario in ./levels/), Start.
bool StartDemoFromList(bool* loading, Shot* game, bool keepPictures) {
  return StartFromList("nav-scenario", "scenario-list", "scenario-start", loading, game, keepPictures);
}

bool StartFromList(const std::string& nav, const std::string& listWindow, const std::string& button, bool* loading,
                   Shot* game, bool keepPictures) {
  Road& road = TheRoad();
  if (!OpenMenuPage(nav)) return false;
  const std::optional<Point> list = Menu(listWindow);
  const std::optional<Point> start = Menu(button);
  if (!list || !start) return false;
  const double scale = road.height / 768.0;
  const int listTop = list->y - static_cast<int>(150 * scale);
  Click(list->x, listTop + static_cast<int>(12 * scale));
  MoveTo(start->x, start->y);
  Pause(150);
  const LoadingWatch watch(road.width, road.height);
  Shell("xdotool click 1 mousemove " + std::to_string(road.width - 1) + " " + std::to_string(road.height / 2));
  bool sawLoading = false, keptLoading = false;  // by the watch or in a screenshot; in a screenshot
  const auto end = Clock::now() + std::chrono::milliseconds(LimitMs(60));
  // A click lost while the menu is busy: while the page still shows, press its button again.
  const std::optional<Point> navButton = Menu(nav);
  const int edgeX = navButton->x - static_cast<int>(113 * road.height / 768.0);
  auto lastPress = Clock::now();
  while (Clock::now() < end) {
    Shot shot = Screenshot();
    if (shot.Empty()) continue;
    const Rgb edge = shot.At(edgeX, navButton->y);
    if (watch.Seen()) sawLoading = true;
    if (!sawLoading && edge.r > edge.b + 40 && Clock::now() - lastPress > std::chrono::milliseconds(LimitMs(3))) {
      Click(list->x, listTop + static_cast<int>(12 * scale));
      Click(start->x, start->y);
      MoveTo(road.width - 1, road.height / 2);
      lastPress = Clock::now();
      continue;
    }
    if (!keptLoading && LooksLikeLoading(shot)) {
      sawLoading = keptLoading = true;
      if (keepPictures) {
        fs::create_directories(kPictures);
        SavePicture(shot, "loading");
      }
    }
    if (UnitsShown(shot)) {
      Pause(500);
      *game = Screenshot(keepPictures ? "game" : "");
      if (loading) *loading = sawLoading || watch.Seen();
      road.inGame = true;
      return true;
    }
  }
  if (loading) *loading = sawLoading || watch.Seen();
  Screenshot("no-game");
  return false;
}

class RoadStep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    Road& road = TheRoad();
    std::istringstream geometry(Shell("xdotool getdisplaygeometry"));
    geometry >> road.width >> road.height;
    // The default configuration but for the ports: the engine's and the game list's fixed
    // ports may be taken by another program on this machine.
    fs::create_directories(road.documents());
    testing_support::WriteFile(road.documents() + "/configuration.ini",
                               "GameQueryPort=" + std::to_string(testing_support::FreePort()) +
                                   "\nGameServerPort=" + std::to_string(testing_support::FreePort()) +
                                   "\nLocalServerPort=" + std::to_string(testing_support::FreePort()) +
                                   "\nEngineServerPort=" + std::to_string(testing_support::FreePort()) + "\n");
  }
  static void TearDownTestSuite() {
    // Nothing of the road outlives it.
    KillClient();
    for (pid_t engine : TheRoad().Engines()) kill(engine, SIGKILL);
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (TheRoad().width <= 0) GTEST_SKIP() << "xdotool cannot read the display's size";
  }
  // A client in a game: the one of the earlier steps, or a new one started into the demo.
  void InGame(Shot* game) {
    if (TheRoad().client > 0 && TheRoad().inGame && waitpid(TheRoad().client, nullptr, WNOHANG) == 0) {
      *game = Screenshot();
      return;
    }
    ASSERT_TRUE(StartClient()) << "the menu did not show";
    ASSERT_TRUE(StartDemoFromList(nullptr, game, false)) << "the demo did not show its units";
  }
};

TEST_F(RoadStep, Step1OptionsAndProfile) {
  Road& road = TheRoad();
  ASSERT_TRUE(StartClient()) << "the menu did not show within the limit";
  Pause(1000);
  Screenshot("menu");
  const std::string ini = road.documents() + "/configuration.ini";
  EXPECT_EQ(testing_support::ReadFile(ini).find("LogGameReplayData=1"), std::string::npos);
  ASSERT_TRUE(OpenMenuPage("nav-options"));
  ASSERT_TRUE(ClickMenu("record-replays-box"));
  Screenshot("options");
  EXPECT_TRUE(WaitUntil([&] { return testing_support::ReadFile(ini).find("LogGameReplayData=1") != std::string::npos; },
                        LimitMs(20)))
      << testing_support::ReadFile(ini);

  ASSERT_TRUE(OpenMenuPage("nav-profiles"));
  Type("newbie");
  Pause(200);
  ASSERT_TRUE(ClickMenu("profiles-create"));
  // The files a click writes may come late on a loaded machine: 20 s is a liveness limit.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(road.documents() + "/profiles/newbie.plr"); }, LimitMs(20)));
  // The new profile is put in use: its row (the list holds the profile files, sorted without
  // regard to case), then Use. Saves then carry its name (step 6).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(road.documents() + "/profiles"))
    if (entry.path().extension() == ".plr") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end(), [](std::string a, std::string b) {
    for (char& c : a) c = static_cast<char>(tolower(c));
    for (char& c : b) c = static_cast<char>(tolower(c));
    return a < b;
  });
  const int row = static_cast<int>(std::find(names.begin(), names.end(), "newbie") - names.begin());
  const std::optional<Point> list = Menu("profile-list");
  ASSERT_TRUE(list);
  const double scale = road.height / 768.0;
  // Rows of 24 design units from the list's top (its middle less half its 230 units).
  Click(list->x, list->y - static_cast<int>((115 - 12 - 24 * row) * scale));
  ASSERT_TRUE(ClickMenu("profiles-use"));
  Pause(300);
  Screenshot("profiles");
}

TEST_F(RoadStep, Step2DemoFromTheScenarioList) {
  Road& road = TheRoad();
  if (road.client <= 0) {
    ASSERT_TRUE(StartClient());
  }
  bool loading = false;
  Shot game;
  ASSERT_TRUE(StartDemoFromList(&loading, &game, true)) << "no Red and Blue units within the limit";
  EXPECT_TRUE(loading) << "no loading picture with its bar was seen";
  EXPECT_EQ(road.Engines().size(), 1u);

  // Red's units drawn (the checks below); Blue's stand beyond their sight of 12 cells, so under
  // the fog of war (on by default) the game starts without them.
  Cluster red, blue;
  WaitUntil(
      [&] {
        red = Find(game, IsRedUnit, UnitsTop(), GameBottom());
        if (red.count > 50 && red.x < road.width / 2.0) return true;
        game = Screenshot();
        return false;
      },
      LimitMs(10), 200);
  // Blue's side of the view (the energy bar at the left edge is blue too).
  blue = Find(game, IsBlueUnit, UnitsTop(), GameBottom(), road.width / 2, road.width);
  // Ground in the tile set's colours: the ground texture's two fills (92, 124, 58) and
  // (70, 96, 44), lit, keep their hue: green above red above blue in the same proportions.
  int ground = 0, samples = 0;
  for (int y = GameTop() + 40; y < GameBottom() - 40; y += 9)
    for (int x = road.width / 4; x < road.width * 3 / 4; x += 11) {
      const Rgb c = game.At(x, y);
      ++samples;
      if (c.g > 20 && c.g > c.r && c.r > c.b) {
        const double gr = static_cast<double>(c.r) / c.g, gb = static_cast<double>(c.b) / c.g;
        if (std::abs(gr - 92.0 / 124) < 0.12 && std::abs(gb - 58.0 / 124) < 0.12) ++ground;
      }
    }
  EXPECT_GT(ground, samples / 3) << ground << " of " << samples << " samples in the ground's colours";
  // Red on the left half of the map; Blue, out of Red's sight, not drawn.
  EXPECT_LT(red.x, road.width / 2.0) << red.count;
  EXPECT_EQ(blue.count, 0) << "Blue drawn at " << blue.x << ", " << blue.y << " under the fog of war";
}

// The selected-units panel under the game view (game.txt: anchor 0 1, position 428 -148,
// size -341 72): its cells show each selected unit on its owner's colour, the one the demo's
// scenario gives Red (255, 0, 0), as its units and minimap dots have.
int PanelRedPixels(const Shot& shot) {
  const double scale = shot.height / 768.0;
  const int left = static_cast<int>(428 * scale), right = shot.width - static_cast<int>(341 * scale);
  const int top = shot.height - static_cast<int>(148 * scale), bottom = top + static_cast<int>(72 * scale);
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (Near(shot.At(x, y), {255, 0, 0}, 6)) ++count;
  return count;
}

// The order's marks (its marker and the selected units' order lines) in their bright green,
// within `radius` of a point.
int OrderMarkPixels(const Shot& shot, Point at, int radius) {
  int count = 0;
  for (int y = at.y - radius; y <= at.y + radius; ++y)
    for (int x = at.x - radius; x <= at.x + radius; ++x) {
      const Rgb c = shot.At(x, y);
      if (c.g > 170 && c.r < 130 && c.b < 150 && c.g > c.r + 80) ++count;
    }
  return count;
}

// The minimap (game.txt: anchor 0 1, position 8 -192, size 184 184) draws each unit as a
// dot in its owner's plain colour as the demo's scenario gives it (Red 255, 0, 0; Blue 0, 0,
// 255), whatever shading the unit's model has on the game view.
constexpr Rgb kRedDot{255, 0, 0};
constexpr Rgb kBlueDot{0, 0, 255};
struct MinimapUnits {
  Cluster red, blue;
  double cell = 0;  // one map cell of the 32-cell demo on the minimap, in pixels
  Shot part;        // the minimap alone
  // Red's dot pixels within `radius` cells of the middle of map cell (x, y) (given with its
  // half cell added): the units of a Move stand around its cell, whatever the others do.
  int RedNear(double x, double y, double radius) const {
    int count = 0;
    for (int py = 0; py < part.height; ++py)
      for (int px = 0; px < part.width; ++px)
        if (std::hypot((px + 0.5) / cell - x, (py + 0.5) / cell - y) <= radius && Near(part.At(px, py), kRedDot, 6))
          ++count;
    return count;
  }
};
MinimapUnits ReadMinimap(const Shot& shot) {
  const double scale = shot.height / 768.0;
  const int left = static_cast<int>(8 * scale), top = shot.height - static_cast<int>(192 * scale);
  const int size = static_cast<int>(184 * scale);
  Shot part;
  part.width = size;
  part.height = size;
  part.pixels.resize(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const Rgb c = shot.At(left + x, top + y);
      const size_t i = (static_cast<size_t>(y) * size + x) * 3;
      part.pixels[i] = static_cast<uint8_t>(c.r);
      part.pixels[i + 1] = static_cast<uint8_t>(c.g);
      part.pixels[i + 2] = static_cast<uint8_t>(c.b);
    }
  MinimapUnits units;
  units.red = Find(part, [](Rgb c) { return Near(c, kRedDot, 6); }, 0, size);
  units.blue = Find(part, [](Rgb c) { return Near(c, kBlueDot, 6); }, 0, size);
  units.cell = size / 32.0;
  units.part = std::move(part);
  return units;
}

// One Move item of a command batch: the unit, its order code and flags, the packed cell.
struct MoveItem {
  uint16_t unit = 0;
  uint8_t order = 0;
  uint32_t cell = 0;
};

// The items of a recorded command batch (a count, then items whose length their first byte
// gives); the Move items (item 2) among them, or nothing when the batch does not parse.
std::optional<std::vector<MoveItem>> MoveItems(const std::vector<uint8_t>& batch) {
  if (batch.empty()) return std::nullopt;
  std::vector<MoveItem> moves;
  size_t at = 1;
  for (int n = 0; n < batch[0]; ++n) {
    if (at >= batch.size()) return std::nullopt;
    const uint8_t kind = batch[at];
    size_t length = 0;
    if (kind <= 1) length = 5;
    else if (kind == 2) length = 8;
    else if (kind == 3) length = 4;
    else if (kind == 4) length = 3;
    else if (kind == 5) length = 7;
    else if (kind <= 11) length = 2;
    else if (kind <= 15) length = 1;
    else return std::nullopt;
    if (at + length > batch.size()) return std::nullopt;
    if (kind == 2) {
      MoveItem m;
      m.unit = static_cast<uint16_t>(batch[at + 1] | batch[at + 2] << 8);
      m.order = batch[at + 3];
      m.cell = static_cast<uint32_t>(batch[at + 4]) | static_cast<uint32_t>(batch[at + 5]) << 8 |
               static_cast<uint32_t>(batch[at + 6]) << 16 | static_cast<uint32_t>(batch[at + 7]) << 24;
      moves.push_back(m);
    }
    at += length;
  }
  if (at != batch.size()) return std::nullopt;
  return moves;
}

std::vector<std::string> ReplayFiles() {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(TheRoad().documents() + "/replays", error))
    if (entry.path().extension() == ".rrp") found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// Red's Move items (item 2 with the demo's Move, order 3) in the command batches of a replay;
// `records` lists every record as (tick event kind player length) for messages.
constexpr uint8_t kMoveOrder = 3;
std::vector<MoveItem> RedMoves(const ReplayFile& replay, std::string& records, bool& unparsed) {
  std::vector<MoveItem> moves;
  unparsed = false;
  for (const ReplayRecord& r : replay.records) {
    records += " (" + std::to_string(r.tick) + " " + std::to_string(r.event) + " " + std::to_string(r.kind) + " " +
               std::to_string(r.player) + " " + std::to_string(r.data.size()) + ")";
    if (r.event != kReplayEventMessage || r.kind != kCommandBatchKind || r.player != 0) continue;
    const std::optional<std::vector<MoveItem>> items = MoveItems(r.data);
    if (!items) unparsed = true;
    if (!items) continue;
    for (const MoveItem& m : *items)
      if ((m.order & 0x3F) == kMoveOrder) moves.push_back(m);
  }
  return moves;
}

TEST_F(RoadStep, Step3SelectAndMove) {
  Road& road = TheRoad();
  Shot game;
  InGame(&game);
  if (HasFatalFailure()) return;
  // Red starts on the left half of the view, Blue on the right. Only the left half is looked
  // at: a model's shading follows its state (a pulse, its owner's colour at the rim and with
  // distance), so a body's colour alone does not tell the sides apart.
  // The time line's present marker (red, over the view's top) is left out too.
  const int below = UnitsTop();
  const Cluster red = Find(game, IsRedUnit, below, GameBottom(), 0, road.width / 2);
  ASSERT_GT(red.count, 50);
  // A new game starts paused, and Red's units stand where the picture shows them until it
  // runs: once it runs they set off to hunt, and on a busy machine the box and the order
  // would come seconds of play later, after they left the box or fell. So the box is drawn
  // while the game stands, and the order follows the resume at once.
  EXPECT_EQ(PanelRedPixels(game), 0) << "units were selected before the box";
  const int margin = road.height / 30;
  // The box is drawn from its lower left corner: a press at its upper left could land on the
  // resources or energy windows at the view's left edge, and a press on a window draws no
  // box (in some runs Red's cluster reached up there and the box selected nothing).
  // The box selected Red's units: the unit panel shows their cells within a few frames. On a
  // busy machine the software renderer's frames come seconds apart, so the wait is long and
  // ends as soon as the cells show; a box drawn while the game still starts can be lost, so
  // it is drawn again every few seconds (the same box selects the same units).
  int cells = 0;
  auto lastBox = Clock::now() - std::chrono::hours(1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (Clock::now() - lastBox > std::chrono::milliseconds(LimitMs(8))) {
          Drag(std::max(2, red.left - margin), std::min(GameBottom() - 4, red.bottom + margin),
               std::min(road.width / 2, red.right + margin), std::max(below, red.top - margin));
          lastBox = Clock::now();
        }
        const Shot shot = Screenshot();
        cells = PanelRedPixels(shot);
        if (cells > 200) SavePicture(shot, "selection");
        return cells > 200;
      },
      LimitMs(60), 200))
      << "no unit panel cells after the box (" << cells << " pixels) from (" << red.left - margin << ", "
      << red.top - margin << ") to (" << red.right + margin << ", " << red.bottom + margin << ")";
  // Red's pause requests as the engine recorded them in the replay (kind 37 resumes, 38
  // pauses), oldest first; nothing while the replay does not read whole.
  const auto pauseRequests = [&]() -> std::optional<std::vector<uint8_t>> {
    const std::vector<std::string> files = ReplayFiles();
    ReplayFile replay;
    std::string error;
    if (files.size() != 1 || !LoadReplay(road.documents() + "/replays/" + files[0], replay, error))
      return std::nullopt;
    std::vector<uint8_t> kinds;
    for (const ReplayRecord& r : replay.records)
      if (r.event == kReplayEventMessage && (r.kind == 37 || r.kind == 38) && r.player == 0)
        kinds.push_back(static_cast<uint8_t>(r.kind));
    return kinds;
  };
  // The resume button is clicked until the engine records Red's resume as the last of Red's
  // requests, with no click still on its way. Each click taken is one request; on a busy
  // machine its record comes many seconds later, and a click given again meanwhile would
  // pause the game (once running, the pause button stands there). So a click is given again
  // only when every click counted was taken and the last request was a pause, or when the
  // last click brought no request within 20 s (a click lost while the client is busy).
  const std::optional<Point> resume = Game("resume");
  ASSERT_TRUE(resume);
  size_t clicks = 0;  // clicks counted as taken or on their way
  auto lastClick = Clock::now();
  const bool resumed = WaitUntil(
      [&] {
        const std::optional<std::vector<uint8_t>> kinds = pauseRequests();
        if (!kinds) return false;
        if (kinds->size() >= clicks && !kinds->empty() && kinds->back() == 37) return true;
        if (kinds->size() < clicks && Clock::now() - lastClick < std::chrono::milliseconds(LimitMs(20))) return false;
        Click(resume->x, resume->y);
        clicks = kinds->size() + 1;
        lastClick = Clock::now();
        return false;
      },
      LimitMs(120), 200);
  EXPECT_TRUE(resumed) << "the game stayed paused after the resume button's clicks";
  road.unpausedAt = Clock::now();
  // Open ground on Red's side below the path, near the bottom left corner: more than Blue's
  // sight away from the ridge's crest in the middle row, where Blue's hunt gathers and fights,
  // so Red's units (which stand once there) are not hunted down before the road looks at them.
  road.target = {road.width * 41 / 200, road.height * 57 / 100};
  Click(road.target.x, road.target.y, 3);
  // The order's marks show at the clicked point within a few frames.
  int marks = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Shot shot = Screenshot();
        marks = OrderMarkPixels(shot, road.target, road.height / 20);
        if (marks > 20) SavePicture(shot, "order");
        return marks > 20;
      },
      LimitMs(15), 200))
      << "no order marks at the clicked point (" << marks << " pixels)";
  // The engine records the batch as it takes it: the clicked cell from there.
  std::optional<uint32_t> cell;
  std::string records;
  WaitUntil(
      [&] {
        const std::vector<std::string> files = ReplayFiles();
        if (files.size() != 1) return false;
        ReplayFile replay;
        std::string error;
        if (!LoadReplay(road.documents() + "/replays/" + files[0], replay, error)) return false;
        records.clear();
        bool unparsed = false;
        const std::vector<MoveItem> moves = RedMoves(replay, records, unparsed);
        if (!moves.empty()) cell = moves[0].cell;
        return cell.has_value();
      },
      LimitMs(15), 200);
  ASSERT_TRUE(cell) << "the engine took no Move of Red; the replay's records (tick event kind player length):"
                    << records;
  road.targetCell = *cell;
  // Within 30 s of play Red's units stand around the cell, as the minimap shows them (hunting
  // alone would take them on towards Blue's side); a busy machine's engine and frames may take
  // twice that.
  const double cellX = (*cell & 0xFFF) + 0.5, cellY = ((*cell >> 12) & 0xFFF) + 0.5;
  double distance = 0;
  int near = 0;
  const bool moved = WaitUntil(
      [&] {
        const MinimapUnits units = ReadMinimap(Screenshot());
        if (units.red.count == 0) return false;
        distance = std::hypot(units.red.x / units.cell - cellX, units.red.y / units.cell - cellY);
        near = units.RedNear(cellX, cellY, 1.5);
        return distance < 3.5 || near > 0;
      },
      LimitMs(60), 500);
  road.moved = moved;
  EXPECT_TRUE(moved) << "Red's units " << distance << " cells from the order's cell (" << cellX << ", " << cellY
                     << ") on the minimap, " << near << " red pixels within 1.5 cells of it";
}

TEST_F(RoadStep, Step4TheReplayHoldsTheBatch) {
  Road& road = TheRoad();
  if (road.targetCell == 0) GTEST_SKIP() << "no order was given (step 3)";
  const std::vector<std::string> replays = ReplayFiles();
  ASSERT_EQ(replays.size(), 1u) << "recording is on: one replay of this game";
  ReplayFile replay;
  std::string error;
  ASSERT_TRUE(LoadReplay(road.documents() + "/replays/" + replays[0], replay, error)) << error;
  EXPECT_NE(replay.header.scenarioPath.find("demo.tsc"), std::string::npos) << replay.header.scenarioPath;
  // The right click's batch: item 2 for each selected unit, the demo's Move (order 3), one
  // cell for all of them, between Red's columns (0-4) and Blue's (27-31) of the 32-cell map.
  std::string records;
  bool unparsed = false;
  const std::vector<MoveItem> moves = RedMoves(replay, records, unparsed);
  EXPECT_FALSE(unparsed) << "a batch that does not parse among (tick event kind player length):" << records;
  ASSERT_FALSE(moves.empty()) << "no Move batch of Red among (tick event kind player length):" << records;
  EXPECT_GE(moves.size(), 2u) << "one item per selected unit";
  for (const MoveItem& m : moves) {
    EXPECT_EQ(m.cell, road.targetCell) << "one click, one cell";
    const uint32_t x = m.cell & 0xFFF, y = (m.cell >> 12) & 0xFFF;
    EXPECT_GT(x, 4u);
    EXPECT_LT(x, 27u);
    EXPECT_LT(y, 32u);
  }
}

// A unit as a world update shows it (items 3 and 4): its object, owner, class and the corner
// cell of its footprint; or that it is gone.
struct ShownUnit {
  uint32_t object = 0, owner = 0, cls = 0;
  int x = 0, y = 0;
  bool absent = false;
};

// The unit items of a world update (kinds 65-68): a count, then items whose sub-kind (their
// first byte) gives their length; an unknown sub-kind ends the reading.
std::vector<ShownUnit> ShownUnits(const engine_harness::ReceivedMessage& m) {
  static const size_t lengths[] = {1, 22, 33, 63, 39, 21};
  std::vector<ShownUnit> out;
  const auto u32 = [&](size_t p) {
    return static_cast<uint32_t>(m.data[p]) | static_cast<uint32_t>(m.data[p + 1]) << 8 |
           static_cast<uint32_t>(m.data[p + 2]) << 16 | static_cast<uint32_t>(m.data[p + 3]) << 24;
  };
  for (size_t at = 1; at < m.data.size() && m.data[at] <= 5 && at + lengths[m.data[at]] <= m.data.size();
       at += lengths[m.data[at]]) {
    if (m.data[at] != 3 && m.data[at] != 4) continue;
    // Words 2.. of the unit from byte 7: word 3 holds class and owner, word 4 the cell, word 5
    // the object.
    // An absent unit is a blank item 4: zero words but its object under kind 61 in word 5.
    const uint32_t w2 = u32(at + 7), w3 = u32(at + 11), w4 = u32(at + 15), w5 = u32(at + 19);
    const bool absent = m.data[at] == 4 && w2 == 0 && w3 == 0 && w4 == 0 && (w5 >> 16) == 61;
    out.push_back({w5 & 0xFFFF, w3 >> 28, w3 & 0xFFF, static_cast<int>(w4 & 0xFFF), static_cast<int>((w4 >> 12) & 0xFFF),
                   absent});
  }
  return out;
}

// The recorded game played back by a real engine through the test harness, with a watcher
// joined as Red (the game still running, its replay is given the end it will have): once the
// Move is due, one of the units it ordered comes within a cell of the Move's cell and Red
// still stands there two seconds of game time later. Hunting alone passes
// that cell on the way to Blue (and may pass it before the Move), so a unit seen there before
// the Move's tick, or only passing, proves nothing.
TEST_F(RoadStep, Step4TheEnginePlaysTheReplayBack) {
  Road& road = TheRoad();
  if (road.targetCell == 0 || !road.moved) GTEST_SKIP() << "Red did not move to an order in the game (step 3)";
  const std::vector<std::string> replays = ReplayFiles();
  ASSERT_EQ(replays.size(), 1u) << "recording is on: one replay of this game";
  engine_harness::EngineHarness harness;
  // The game still runs and its engine still appends to the replay: the playback takes a copy
  // that reads whole (a record being written may cut the file's end for a moment).
  const std::string copy = harness.WorkFolder() + "/road.rrp";
  ReplayFile replay;
  std::string error;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code failed;
        fs::copy_file(road.documents() + "/replays/" + replays[0], copy, fs::copy_options::overwrite_existing, failed);
        return !failed && LoadReplay(copy, replay, error);
      },
      LimitMs(5), 200))
      << error;
  std::string records;
  bool unparsed = false;
  const std::vector<MoveItem> moves = RedMoves(replay, records, unparsed);
  ASSERT_FALSE(moves.empty()) << "no Move batch of Red among (tick event kind player length):" << records;
  std::optional<uint32_t> moveTick;
  for (const ReplayRecord& r : replay.records) {
    if (r.event != kReplayEventMessage || r.kind != kCommandBatchKind || r.player != 0) continue;
    const std::optional<std::vector<MoveItem>> items = MoveItems(r.data);
    if (items && std::any_of(items->begin(), items->end(), [](const MoveItem& m) { return (m.order & 0x3F) == kMoveOrder; })) {
      moveTick = r.tick;
      break;
    }
  }
  ASSERT_TRUE(moveTick);
  const int cellX = static_cast<int>(moves[0].cell & 0xFFF), cellY = static_cast<int>((moves[0].cell >> 12) & 0xFFF);
  std::vector<uint32_t> ordered;
  for (const MoveItem& m : moves) ordered.push_back(m.unit);

  // The engine reads the scenario named in the replay as the client gave it, from its own
  // working folder: a relative path's first folder is linked there from build/bin.
  const fs::path scenario(replay.header.scenarioPath);
  if (scenario.is_relative()) {
    fs::path first;
    for (const fs::path& part : scenario)
      if (part != ".") {
        first = part;
        break;
      }
    ASSERT_FALSE(first.empty()) << replay.header.scenarioPath;
    std::error_code failed;
    fs::create_directory_symlink(fs::path(kBin) / first, fs::path(harness.WorkFolder()) / first, failed);
    ASSERT_FALSE(failed) << failed.message();
  }
  const std::string entry = scenario.is_relative() ? (fs::path(kBin) / scenario).string() : scenario.string();
  LoadResult loaded = LoadGameFromEntryFile(entry, LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << entry;

  // The game still runs, so its replay has no end yet, and a replay without one stops at its
  // last record (here, at the latest, the Move's tick). The copy is given the end the game
  // will have: its player leaving, two minutes of game time after the Move.
  {
    ReplayRecord leaving;
    leaving.tick = std::max(replay.records.back().tick, *moveTick + 120 * std::max<uint32_t>(loaded.game->clockRate, 1));
    leaving.event = kReplayEventLeft;
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    ASSERT_TRUE(EncodeReplayRecord(leaving, out));
    std::ofstream file(copy, std::ios::binary | std::ios::app);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    ASSERT_TRUE(file.good()) << copy;
  }

  engine_harness::EngineLaunch launch;
  launch.engine = kBin + "/Tidewarden";
  launch.scenarioPath = copy;
  launch.playerMask = 1;  // a watcher for Red, as the client launches a replay
  ASSERT_TRUE(harness.Launch(launch));
  ASSERT_TRUE(harness.AcceptLink(LimitMs(10))) << harness.EngineOutput();
  const std::vector<uint16_t> words = harness.ReadProgressWords(LimitMs(20));
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.back(), ProgressLoaded) << harness.EngineOutput();
  std::vector<uint8_t> block;
  ASSERT_TRUE(harness.ReadKeyBlock(block, LimitMs(10))) << harness.EngineOutput();
  const PlayerKeyTable keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
  MessageClient watcher;
  ASSERT_EQ(harness.Join(watcher, 0, keys[0], loaded.game->files, "road", LimitMs(10)), "") << harness.EngineOutput();
  // Played four times as fast as recorded: the playback only has to get there.
  const float rate = 4.0f;
  std::vector<uint8_t> rateBytes(4);
  std::memcpy(rateBytes.data(), &rate, 4);
  EXPECT_TRUE(watcher.Send(71, rateBytes));

  // Where each ordered unit's footprint centre stands, from the updates as they come.
  std::map<uint32_t, std::pair<int, int>> at;
  const uint32_t stay = 2 * std::max<uint32_t>(loaded.game->clockRate, 1);
  int nearest = -1;
  uint32_t lastTick = 0;
  std::optional<uint32_t> reachedAt;
  bool stood = false;
  const auto end = Clock::now() + std::chrono::milliseconds(LimitMs(60));
  while (!stood && Clock::now() < end) {
    const std::optional<engine_harness::ReceivedMessage> m = harness.ReadMessage(watcher, 500);
    if (!m || m->kind < 65 || m->kind > 68) continue;
    lastTick = m->parameter;
    for (const ShownUnit& u : ShownUnits(*m)) {
      if (std::find(ordered.begin(), ordered.end(), u.object) == ordered.end()) continue;
      if (u.absent || u.owner != 0) {
        at.erase(u.object);
        continue;
      }
      const int half = loaded.game->types->GetHalfExtent(u.cls);
      at[u.object] = {u.x + half, u.y + half};
    }
    if (lastTick < *moveTick) continue;
    bool near = false;
    for (const auto& [object, cell] : at) {
      const int distance = std::max(std::abs(cell.first - cellX), std::abs(cell.second - cellY));
      if (nearest < 0 || distance < nearest) nearest = distance;
      near = near || distance <= 1;
    }
    if (near && !reachedAt) reachedAt = lastTick;
    stood = near && reachedAt && lastTick >= *reachedAt + stay;
  }
  harness.Kill();
  EXPECT_TRUE(reachedAt) << "no ordered unit came within a cell of (" << cellX << ", " << cellY
                         << ") after the Move's tick " << *moveTick << " in the playback; the nearest came " << nearest
                         << " cells close; last update at tick " << lastTick << "\n"
                         << harness.EngineOutput();
  EXPECT_TRUE(stood) << "Red did not stand at (" << cellX << ", " << cellY << ") for " << stay
                     << " ticks after reaching it at tick " << (reachedAt ? *reachedAt : 0) << "; " << at.size()
                     << " of " << ordered.size() << " ordered units seen; last update at tick " << lastTick
                       << "; the replay's records (tick event kind player length):" << records << "\n"
                       << harness.EngineOutput();
}

// The time line (game.txt: anchor 0.5 0, position -240 58, size 480 40) in screen pixels.
struct Bar {
  int left = 0, top = 0, width = 0, height = 0;
};
Bar TimeLineBar() {
  const Road& road = TheRoad();
  const double scale = road.height / 768.0;
  const double designWidth = road.width / scale;
  return Bar{static_cast<int>((0.5 * designWidth - 240) * scale), static_cast<int>(58 * scale),
             static_cast<int>(480 * scale), static_cast<int>(40 * scale)};
}

// Where Red's time marker (the viewed player's, in Red's colour over the whole bar's height)
// stands on the bar, as a fraction of it; nothing when no column of the bar is Red from top
// to bottom.
std::optional<double> RedMarker(const Shot& shot) {
  const Bar bar = TimeLineBar();
  double sum = 0;
  int columns = 0;
  for (int x = bar.left; x < bar.left + bar.width; ++x) {
    int red = 0;
    for (int y = bar.top + 2; y < bar.top + bar.height - 2; ++y)
      if (IsRedUnit(shot.At(x, y))) ++red;
    if (red >= (bar.height - 4) * 9 / 10) {
      sum += x;
      ++columns;
    }
  }
  if (columns == 0) return std::nullopt;
  return (sum / columns - bar.left) / bar.width;
}

// Where the present's band (blue over the whole bar's height, narrower than a player's
// marker, so Red's marker hides it while Red views the present) stands on the bar; nothing
// when no column shows it.
std::optional<double> PresentBand(const Shot& shot) {
  const Bar bar = TimeLineBar();
  double sum = 0;
  int columns = 0;
  for (int x = bar.left; x < bar.left + bar.width; ++x) {
    int blue = 0;
    for (int y = bar.top + 2; y < bar.top + bar.height - 2; ++y) {
      const Rgb c = shot.At(x, y);
      if (c.b > c.r + 50 && c.b > c.g + 30) ++blue;
    }
    if (blue >= (bar.height - 4) * 8 / 10) {
      sum += x;
      ++columns;
    }
  }
  if (columns == 0) return std::nullopt;
  return (sum / columns - bar.left) / bar.width;
}

// The sky beside the map on the view's right edge (game.txt: the view fills the screen; the
// map's right border leaves the sky there between the top bar and the lower panel): the mean
// of its red and blue, over the pixels that are sky in the first picture.
struct SkyMean {
  double r = 0, b = 0;
  int count = 0;
};
SkyMean Sky(const Shot& first, const Shot& shot) {
  const Road& road = TheRoad();
  SkyMean m;
  for (int y = road.height * 12 / 100; y < road.height * 30 / 100; ++y)
    for (int x = road.width * 95 / 100; x < road.width - 4; ++x) {
      const Rgb f = first.At(x, y);
      if (!(f.b > f.r + 60 && f.b > f.g + 40)) continue;
      const Rgb c = shot.At(x, y);
      m.r += c.r;
      m.b += c.b;
      ++m.count;
    }
  if (m.count) {
    m.r /= m.count;
    m.b /= m.count;
  }
  return m;
}

// How many of Red's units the minimap shows within `radius` cells of a cell's centre: its
// dots (a unit is about a cell's square) there, counted in cell areas.
int RedDotsNear(const Shot& shot, double cellX, double cellY, double radius) {
  if (shot.Empty()) return 0;
  const double scale = shot.height / 768.0;
  const int left = static_cast<int>(8 * scale), top = shot.height - static_cast<int>(192 * scale);
  const int size = static_cast<int>(184 * scale);
  const double cell = size / 32.0;
  int pixels = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (std::hypot((x + 0.5) / cell - cellX, (y + 0.5) / cell - cellY) <= radius &&
          Near(shot.At(left + x, top + y), kRedDot, 6))
        ++pixels;
  return static_cast<int>(pixels / (cell * cell));
}

// Red's Move items after its last jump (a batch of item 0 alone), in the order taken.
struct PastMoves {
  bool jumped = false;
  uint32_t jumpTick = 0;     // the tick jumped to
  uint32_t jumpTakenAt = 0;  // the present (clock ticks) when the jump was taken
  std::vector<MoveItem> moves;
};
PastMoves MovesAfterJump(const ReplayFile& replay) {
  PastMoves found;
  for (const ReplayRecord& r : replay.records) {
    if (r.event != kReplayEventMessage || r.kind != kCommandBatchKind || r.player != 0 || r.data.empty()) continue;
    if (r.data.size() == 6 && r.data[0] == 1 && r.data[1] == 0) {
      found.jumped = true;
      found.jumpTick = r.data[2] | r.data[3] << 8 | r.data[4] << 16 | static_cast<uint32_t>(r.data[5]) << 24;
      found.jumpTakenAt = r.tick;
      found.moves.clear();
      continue;
    }
    if (!found.jumped) continue;
    const std::optional<std::vector<MoveItem>> items = MoveItems(r.data);
    if (!items) continue;
    for (const MoveItem& m : *items)
      if ((m.order & 0x3F) == kMoveOrder) found.moves.push_back(m);
  }
  return found;
}

TEST_F(RoadStep, Step5TimeLine) {
  Road& road = TheRoad();
  if (!road.moved || !road.inGame || road.client <= 0) GTEST_SKIP() << "no game with Red's units selected (step 3)";
  ScenarioSettings demo;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings(kBin + "/levels/demo.scn", demo, error)) << error;
  const uint32_t period = demo.PeriodTicks();
  const double horizon = static_cast<double>(demo.HorizonTicks()) / period;  // of the bar
  const Bar bar = TimeLineBar();
  // While Red views the present its marker is the present. The bar starts at tick 0 until the
  // present is the horizon into the game, then it follows the present, which stays at the
  // horizon's fraction. The jump goes 6 % of the bar back (with the lag the tint grows), to
  // about 48 s into the game, long after step 3's Move (the game runs at the clock's pace
  // from its unpause).
  constexpr double kBack = 0.0625;
  std::optional<double> marker;
  // The game time part of the wait first: no look before then could end it.
  const auto gameTimeReached = road.unpausedAt + std::chrono::milliseconds(55500);
  std::this_thread::sleep_until(gameTimeReached);
  ASSERT_TRUE(WaitUntil(
      [&] {
        marker = RedMarker(Screenshot());
        return marker && *marker > kBack + 0.05 && Clock::now() > gameTimeReached;
      },
      LimitMs(120), 500))
      << "Red's marker (the present) at " << (marker ? *marker : -1.0) << " of the bar";
  const double presentBefore = *marker;
  EXPECT_LE(presentBefore, horizon + 0.01) << "the present stays within the horizon of the bar's start";
  const Shot present = Screenshot();
  // The jump: a left click behind the present. It is refused until the jump cooldown has
  // passed since the game began, long over by now.
  const double jumpTo = presentBefore - kBack;
  Click(bar.left + static_cast<int>(std::lround(bar.width * jumpTo)), bar.top + bar.height / 2);
  MoveTo(road.width - 1, road.height / 2);
  // Red's marker moves there: the engine takes a tick near the clicked one (an updater within
  // a window of it, 1.7 % of the bar, or the clicked tick rounded to the window), and while
  // the view's updater catches up after the jump the bar follows the present on (0.8 % of
  // the bar a second). At Normal speed it then keeps its place.
  Shot past;
  ASSERT_TRUE(WaitUntil(
      [&] {
        past = Screenshot();
        marker = RedMarker(past);
        return marker && *marker > jumpTo - 0.035 && *marker < jumpTo + 0.04;
      },
      LimitMs(10), 200))
      << "Red's marker at " << (marker ? *marker : -1.0) << " of the bar after the click at " << jumpTo;
  // Red's view goes on at half speed (Normal again once its Move is taken): the lag and its
  // tint grow, and Red's marker moves slowly towards the bar's start.
  const std::optional<Point> slower = Game("slower");
  ASSERT_TRUE(slower);
  Click(slower->x, slower->y);
  MoveTo(road.width - 1, road.height / 2);
  Pause(500);
  past = Screenshot();
  SavePicture(past, "past");
  // The present goes on beyond Red's marker: its band stands where it stood, or further.
  const std::optional<double> presentBand = PresentBand(past);
  ASSERT_TRUE(presentBand) << "no band of the present on the bar while Red views the past";
  EXPECT_GE(*presentBand, presentBefore - 0.005);
  // The time-distance tint: the view of the past is drawn greyer and darker towards its
  // edges, so the blue sky beside the map loses blue against the present's same pixels.
  const SkyMean skyNow = Sky(present, present), skyPast = Sky(present, past);
  ASSERT_GT(skyNow.count, 200) << "no sky at the view's right edge";
  EXPECT_LT(skyPast.b - skyPast.r, skyNow.b - skyNow.r - 2.0)
      << "the past's sky (red " << skyPast.r << ", blue " << skyPast.b << ") against the present's (red " << skyNow.r
      << ", blue " << skyNow.b << ")";

  // A Move in the past: a right click on open ground on Red's side, away from step 3's cell
  // (up the left edge, still out of the sight of Blue's units on the crest, so the units live
  // to be seen in the present).
  const Point target{road.target.x - road.width / 20, road.target.y - road.height / 9};
  Click(target.x, target.y, 3);
  MoveTo(road.width - 1, road.height / 2);
  // The engine takes it in the past: after the jump to the clicked tick, a batch of Red's
  // Moves to a new cell.
  PastMoves after;
  const std::string replayFolder = road.documents() + "/replays/";
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<std::string> files = ReplayFiles();
        ReplayFile replay;
        if (files.size() != 1 || !LoadReplay(replayFolder + files[0], replay, error)) return false;
        after = MovesAfterJump(replay);
        return !after.moves.empty();
      },
      LimitMs(5), 200))
      << "the engine took no Move of Red after the jump (jump seen: " << after.jumped << ")";
  // The game at Normal speed again: the past order plays out in the present at the clock's
  // pace.
  const std::optional<Point> normal = Game("normal");
  ASSERT_TRUE(normal);
  Click(normal->x, normal->y);
  MoveTo(road.width - 1, road.height / 2);
  const uint32_t pastCell = after.moves[0].cell;
  for (const MoveItem& m : after.moves) EXPECT_EQ(m.cell, pastCell) << "one click, one cell";
  EXPECT_NE(pastCell, road.targetCell);
  // The jump went to the clicked tick, 6 % of the bar behind the present when it was taken (to
  // the pixel, and the frames between the click and its batch): the Move went to the past.
  const double presentAtJump = after.jumpTakenAt * static_cast<double>(demo.ticksPerSecond) / demo.ClockRate();
  EXPECT_NEAR(presentAtJump - after.jumpTick, kBack * period, demo.window + period / 100.0 + 10.0)
      << "the jump to tick " << after.jumpTick << " taken at the present " << presentAtJump;

  // Back to the present: the "To present" button (pressed again until Red's marker has left
  // the past).
  const std::optional<Point> back = Game("present");
  ASSERT_TRUE(back);
  std::optional<double> band;
  ASSERT_TRUE(WaitUntil(
      [&] {
        Click(back->x, back->y);
        MoveTo(road.width - 1, road.height / 2);
        Pause(700);
        const Shot shot = Screenshot();
        marker = RedMarker(shot);
        band = PresentBand(shot);
        // Back in the present: Red's marker stands where the present stood before the jump or
        // beyond (the band's reading alone is no measure: water or sky under the translucent
        // bar shows in its blue).
        return marker && *marker >= presentBefore - 0.005;
      },
      LimitMs(20), 1000))
      << "Red's marker at " << (marker ? *marker : -1.0) << ", the present at " << (band ? *band : -1.0)
      << " of the bar after To present";
  // In the present the past order has played out: Red's units stand around its cell.
  const double cellX = (pastCell & 0xFFF) + 0.5, cellY = ((pastCell >> 12) & 0xFFF) + 0.5;
  int near = 0;
  Shot now;
  EXPECT_TRUE(WaitUntil(
      [&] {
        now = Screenshot();
        near = RedDotsNear(now, cellX, cellY, 2.0);
        return near >= 1;
      },
      LimitMs(90), 500))
      << near << " of Red's units within 2 cells of the past Move's cell (" << cellX << ", " << cellY
      << ") on the minimap in the present";
  SavePicture(now, "past-order");
}

TEST_F(RoadStep, Step6SaveBackToTheMenuAndLoad) {
  Road& road = TheRoad();
  Shot game;
  InGame(&game);
  if (HasFatalFailure()) return;
  // Save opens the name line; "road" typed, then its Save button. Saving pauses first, so
  // the units stand where they were saved.
  const std::optional<Point> save = Game("save");
  const std::optional<Point> saveAs = Game("save-as");
  ASSERT_TRUE(save && saveAs);
  // A left click on the sky beside the map clears the selection: the minimap draws selected
  // units as blinking, growing squares, which would move the measured places.
  Click(road.width - 8, road.height * 3 / 10);
  Pause(300);
  // The name line and its Save button show with the next frames: type only then (keys
  // typed before would go to the orders' hot keys). A click that comes while the game is
  // busy can be lost: Save is pressed again while the name line does not show (a press
  // while it shows keeps it open). The wait ends as soon as the line shows; on a busy
  // machine the game's frames come seconds apart and a screenshot takes seconds too (at a
  // load of 50 the line showed just after a limit of 10 s had run out): the limit is liveness.
  const double scale = road.height / 768.0;
  const int edgeX = saveAs->x - static_cast<int>((118 / 2 - 1.5) * scale);
  ASSERT_TRUE(PressUntil(*save, {road.width - 1, road.height / 2},
                         [&] { return Near(Screenshot().At(edgeX, saveAs->y), {150, 180, 240}, 12); }, LimitMs(40)))
      << "the name line did not open";
  Type("road");
  Pause(LimitMs(0.5));
  Click(saveAs->x, saveAs->y);
  // The button acts on the frame that sees the release with the mouse still over it: the
  // mouse stays until the line has closed.
  const std::string saved = road.documents() + "/profiles/road.newbie.sts";
  WaitUntil([&] { return fs::exists(saved); }, LimitMs(5));
  MoveTo(road.width - 1, road.height / 2);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(saved); }, LimitMs(10)))
      << "no " << saved << "; the profiles folder holds " << Shell("ls '" + road.documents() + "/profiles'");
  Pause(500);
  // Where each side's units stand, read from the minimap: on the game view a unit's model
  // is shaded by its state (a fighting unit pulses red), which a loaded game shows only with
  // its next world update, so its colours there are no measure of its place.
  const MinimapUnits before = ReadMinimap(Screenshot("saved"));
  ASSERT_GT(before.red.count + before.blue.count, 20);

  const std::optional<Point> menu = Game("menu");
  ASSERT_TRUE(menu);
  Click(menu->x, menu->y);
  road.inGame = false;
  EXPECT_TRUE(WaitUntil([&] { return road.Engines().empty(); }, LimitMs(10))) << "back to the menu left an engine";
  ASSERT_EQ(waitpid(road.client, nullptr, WNOHANG), 0) << "the client ended instead of showing the menu";

  Shot loaded;
  ASSERT_TRUE(StartFromList("nav-saved", "saved-games", "saved-load", nullptr, &loaded, false))
      << "the saved game did not show its units";
  // The enemies show once the loaded game's first update of what Red sees has come (until then
  // they come without their details, as units out of sight): wait for it. The wait ends as soon
  // as both sides stand as saved; its limit only has to outlast a loaded machine's slow start.
  const auto close = [](const Cluster& was, const Cluster& is) {
    return std::abs(is.count - was.count) <= was.count / 10 + 2;
  };
  MinimapUnits after;
  WaitUntil(
      [&] {
        after = ReadMinimap(Screenshot());
        return close(before.red, after.red) && close(before.blue, after.blue);
      },
      LimitMs(30), 250);
  Screenshot("loaded");
  // Each side within a cell of where it stood, with as many dots (a side may have lost
  // every unit to the other's hunt by now).
  for (const auto& [was, is, side] : {std::tuple{before.red, after.red, "Red"}, std::tuple{before.blue, after.blue, "Blue"}}) {
    EXPECT_NEAR(is.count, was.count, was.count / 10 + 2) << side;
    if (was.count == 0 || is.count == 0) continue;
    EXPECT_LT(std::hypot(is.x - was.x, is.y - was.y), before.cell)
        << side << "'s units at (" << was.x << ", " << was.y << ") on the minimap when saved, at (" << is.x << ", "
        << is.y << ") when loaded";
  }
}

TEST_F(RoadStep, Step7Replays) {
  Road& road = TheRoad();
  if (!road.moved) GTEST_SKIP() << "no game with an order was recorded (step 3)";
  // Back on the menu (a game of the earlier steps ends; its engine with it).
  if (road.client > 0 && road.inGame && waitpid(road.client, nullptr, WNOHANG) == 0) {
    const std::optional<Point> menu = Game("menu");
    ASSERT_TRUE(menu);
    Click(menu->x, menu->y);
    road.inGame = false;
    ASSERT_TRUE(WaitUntil([&] { return road.Engines().empty(); }, LimitMs(10))) << "back to the menu left an engine";
  } else {
    ASSERT_TRUE(StartClient());
  }
  const std::vector<std::string> before = ReplayFiles();
  ASSERT_FALSE(before.empty());
  // The page as a player finds it: the recorded games listed.
  ASSERT_TRUE(OpenMenuPage("nav-replays"));
  Screenshot("replays");
  // The list's first row is the oldest replay (names start with the date): the game of
  // steps 2-4. Watch it.
  Shot watched;
  ASSERT_TRUE(StartFromList("nav-replays", "file-chooser", "replays-watch", nullptr, &watched, false))
      << "the replay did not show its units";
  SavePicture(watched, "replay");
  EXPECT_EQ(road.Engines().size(), 1u);
  // With recording on, the playback is recorded too, as a new file.
  EXPECT_TRUE(WaitUntil([&] { return ReplayFiles().size() == before.size() + 1; }, LimitMs(20)))
      << ReplayFiles().size() << " replays, " << before.size() << " before";
  // With no input, the recorded game plays: Red's units go to the cell of the recorded Move
  // (on the minimap, as in step 3).
  const MinimapUnits start = ReadMinimap(watched);
  const double cellX = (road.targetCell & 0xFFF) + 0.5, cellY = ((road.targetCell >> 12) & 0xFFF) + 0.5;
  double distance = 0, moved = 0;
  int near = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const MinimapUnits units = ReadMinimap(Screenshot());
        if (units.red.count == 0) return false;
        moved = std::hypot(units.red.x - start.red.x, units.red.y - start.red.y) / units.cell;
        distance = std::hypot(units.red.x / units.cell - cellX, units.red.y / units.cell - cellY);
        // The replay stops where the game ended: Red's units around the cell by then, though
        // the others (hunting, or fallen) may hold the middle of them farther away.
        near = units.RedNear(cellX, cellY, 1.5);
        return (distance < 3.5 || near > 0) && moved > 1.0;
      },
      LimitMs(40), 500))
      << "Red's units moved " << moved << " cells and stand " << distance
      << " cells from the recorded Move's cell (" << near << " red pixels within 1.5 cells of it); the replay's records (tick event kind player length):"
      << [&] {
           ReplayFile replay;
           std::string error, records;
           bool unparsed = false;
           if (LoadReplay(road.documents() + "/replays/" + before[0], replay, error)) RedMoves(replay, records, unparsed);
           return records;
         }();
  Screenshot("replay-played");
}

// The menu's Quit button shows: the menu is on the screen.
bool MenuShown(const Shot& shot) {
  const std::optional<Point> quit = Menu("nav-quit");
  if (!quit) return false;
  // The button's edge, 2 design units in from its left: the skin's edge colour (150, 180, 240).
  const Rgb edge = shot.At(quit->x - static_cast<int>(113 * shot.height / 768.0), quit->y);
  return Near(edge, {150, 180, 240}, 12);
}

TEST_F(RoadStep, Step8EditorFromTheMenu) {
  Road& road = TheRoad();
  if (road.client > 0 && road.inGame && waitpid(road.client, nullptr, WNOHANG) == 0) {
    const std::optional<Point> menu = Game("menu");
    ASSERT_TRUE(menu);
    Click(menu->x, menu->y);
    road.inGame = false;
    ASSERT_TRUE(WaitUntil([&] { return road.Engines().empty(); }, LimitMs(10))) << "back to the menu left an engine";
  } else {
    ASSERT_TRUE(StartClient());
  }
  ASSERT_TRUE(WaitUntil([&] { return MenuShown(Screenshot()); }, LimitMs(10))) << "no menu";
  // Level editor: the demo's map in the editor's view, the menu gone.
  ASSERT_TRUE(ClickMenu("nav-editor"));
  MoveTo(road.width - 1, road.height / 2);
  Shot editor;
  const bool opened = WaitUntil(
      [&] {
        editor = Screenshot();
        if (MenuShown(editor)) return false;
        // Ground in the tile set's colours over the middle of the view.
        int ground = 0, samples = 0;
        for (int y = road.height / 3; y < road.height * 2 / 3; y += 13)
          for (int x = road.width / 3; x < road.width * 2 / 3; x += 17) {
            const Rgb c = editor.At(x, y);
            ++samples;
            if (c.g > 20 && c.g > c.r && c.r > c.b) ++ground;
          }
        return ground > samples / 2;
      },
      LimitMs(30), 300);
  SavePicture(editor, "editor");
  ASSERT_TRUE(opened) << "the editor did not show the demo's ground";
  EXPECT_TRUE(road.Engines().empty()) << "the editor runs no engine";
  // Back: the editor's Menu button.
  const std::optional<Point> back = SkinWindowMiddle("editor.txt", "menu", road.width, road.height);
  ASSERT_TRUE(back);
  // A click that comes while the editor still loads is dropped, as input is during a loading
  // screen: pressed again while the menu does not show (the menu has nothing where the
  // editor's button stands). On a loaded machine the first two presses, 3 s apart, can both
  // come too early: the wait ends once the menu shows, its limit as long as the editor's.
  EXPECT_TRUE(PressUntil(*back, {road.width - 1, road.height - 1}, [] { return MenuShown(Screenshot()); }, LimitMs(30)))
      << "the menu did not come back";
  EXPECT_EQ(waitpid(road.client, nullptr, WNOHANG), 0) << "the client ended instead of showing the menu";
}

TEST_F(RoadStep, Step8QuitFromTheGame) {
  Road& road = TheRoad();
  Shot game;
  InGame(&game);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(road.Engines().empty());
  const std::optional<Point> quit = Game("quit");
  ASSERT_TRUE(quit);
  // The client ends at once; the limit leaves room for a loaded machine and, under the
  // sanitizers, the leak check at its exit. A click that comes while the game still starts
  // can be lost, as on the way in: Quit is clicked again while the client runs.
  std::optional<int> status;
  for (int press = 0; press < 4 && !status; ++press) {
    Click(quit->x, quit->y);
    status = WaitForClient(LimitMs(6));
  }
  ASSERT_TRUE(status) << "Vorlen still runs " << 4 * LimitMs(6) / 1000 << " s after four clicks on Quit";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(WaitUntil([&] { return road.Engines().empty(); }, LimitMs(10)));
}

TEST_F(RoadStep, Step8CloseButtonInAGame) {
  Road& road = TheRoad();
  Shot game;
  InGame(&game);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(road.Engines().empty());
  ASSERT_TRUE(xclose::SendDeleteWindow("Vorlen", road.client));
  // The wait ends as soon as the client has ended; on a busy machine its way out (the engine
  // ended first, then the window and the driver) takes many seconds: the limit is liveness.
  const std::optional<int> status = WaitForClient(LimitMs(30));
  ASSERT_TRUE(status) << "Vorlen still runs " << LimitMs(30) / 1000 << " s after the close request";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(WaitUntil([&] { return road.Engines().empty(); }, LimitMs(10)));
}

TEST_F(RoadStep, Step8KilledClientEndsTheEngine) {
  Road& road = TheRoad();
  Shot game;
  InGame(&game);
  if (HasFatalFailure()) return;
  const std::vector<pid_t> engines = road.Engines();
  ASSERT_EQ(engines.size(), 1u);
  KillClient();
  EXPECT_TRUE(WaitUntil([&] { return road.Engines().empty(); }, LimitMs(10)))
      << "the engine outlived its killed client by 2 s";
}

}  // namespace
