// The engine's main loop: the cost of a pass with no tick due (beside an empty loop), and the
// CPU time an idle engine process uses per second of wall time (running and paused).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/EngineGame.h"

extern char** environ;

namespace {

// User + system CPU time of a running process in ms, from /proc (clock-tick resolution).
double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int n = 3; fields >> field; ++n) {
    if (n == 14) utime = std::stod(field);
    if (n == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

void EmptyLoop(benchmark::State& state) {
  uint64_t count = 0;
  for (auto _ : state) {
    ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(EmptyLoop);

// A pass whose clock stands still: the frame step, the clock check and the updaters with
// nothing to do. The sleep is injected and returns at once.
void PassWithNoTickDue(benchmark::State& state) {
  char folder[] = "/tmp/vorlen-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  Configuration configuration;
  configuration.userDataFolder = folder;
  EngineCommandLine line;
  line.scenarioPath = kDemo;
  line.enginePort = 0;
  uint64_t sleeps = 0;
  EngineGame game(line, configuration, EngineClock([] { return 1000u; }, [&](uint32_t) { ++sleeps; }),
                  [](int) {});
  if (!game.Ready()) {
    state.SkipWithError("the demo scenario did not load");
    return;
  }
  game.StartClock();
  for (auto _ : state) game.Pass();
  state.counters["sleeps_per_pass"] = static_cast<double>(sleeps) / static_cast<double>(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(PassWithNoTickDue);

// Runs the real engine without a client for a while and reports its CPU time per second of
// wall time once loaded (ms/s). Argument: the player mask (0 runs, 1 waits paused for its player).
void IdleEngineCpu(benchmark::State& state) {
  char home[] = "/tmp/vorlen-bench-home-XXXXXX";
  if (mkdtemp(home) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string binFolder = std::filesystem::path(TIDEWARDEN_PATH).parent_path().string();
  const std::string quoted = "\"" + kDemo + "\"";
  const std::string mask = std::to_string(state.range(0));
  const std::string homeVariable = std::string("HOME=") + home;
  const std::string documents = std::string("XDG_DOCUMENTS_DIR=") + home + "/Documents";
  std::vector<std::string> env = {homeVariable, documents};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  double idleCpuMsPerSecond = 0;
  double totalCpuMs = 0;
  for (auto _ : state) {
    std::string program = TIDEWARDEN_PATH, path = quoted, maskText = mask, port = "0", client = "0";
    char* argv[] = {program.data(), path.data(), maskText.data(), port.data(), client.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, binFolder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      state.SkipWithError("cannot start the engine");
      break;
    }
    // Loading ends well within the first second; the idle figure is taken over the next three.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double loadedCpuMs = ProcessCpuMs(pid);
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double idleCpuMs = ProcessCpuMs(pid) - loadedCpuMs;
    const double idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    idleCpuMsPerSecond = idleCpuMs / idleWall;
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    totalCpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  }
  // The whole run (loading included, from getrusage of the child) beside the idle rate.
  state.counters["idle_cpu_ms_per_s"] = idleCpuMsPerSecond;
  state.counters["total_cpu_ms"] = totalCpuMs;
  std::filesystem::remove_all(home);
}
BENCHMARK(IdleEngineCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
