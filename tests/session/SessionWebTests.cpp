// The game session with its own game-list service client, against the stand-in service
// (game_list_service.py) and a scripted one: the login's outcome in the settings, the
// hosted demo registered, the joiner's list pinged by real query datagrams and joined, the
// game's end reported when the engine stops; and reaction 209 mapping the session's ports
// on the stand-in gateway (igd_standin.py) into configuration.ini.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "../interface/ScriptBuilder.h"
#include "LobbySupport.h"
#include "StandInProcess.h"
#include "TestSupport.h"
#include "WebServiceTestServer.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"

using lobbytest::Peer;
using lobbytest::PumpUntil;

namespace {

const char* kDemo = "levels/demo.tsc";

class SessionWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
  }
  void TearDown() override { std::filesystem::current_path(previous); }
  static void UseService(Configuration& configuration, int port) {
    configuration.SetWithoutSaving("WebServiceHost", "127.0.0.1:" + std::to_string(port));
  }

  testing_support::TempDir folder;
  std::filesystem::path previous;
};

TEST_F(SessionWeb, DemoRegisteredListedPingedJoinedAndEnded) {
  const std::string portFile = folder / "service-port";
  testing_support::StandInProcess service(
      "python3", {VORLEN_GAME_LIST_SERVICE, "--user", "alice:secret", "--user", "bob:hunter2", "--port-file", portFile},
      portFile);
  ASSERT_NE(service.port, 0) << service.failure;
  Configuration hostConfiguration, joinerConfiguration;
  UseService(hostConfiguration, service.port);
  UseService(joinerConfiguration, service.port);
  Peer host("Host", 7614, &hostConfiguration), bob("Bob", 7614, &joinerConfiguration);
  ASSERT_NE(host->Web(), nullptr);

  // A wrong password: 166 says so; the right one: 165 and the service's message in 167.
  ASSERT_TRUE(host->Web()->BeginLogin("alice", "wrong", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.texts.count(166) > 0; }));
  EXPECT_EQ(host.texts[166], "Username and password combination invalid");
  ASSERT_TRUE(host->Web()->BeginLogin("alice", "secret", std::string("Ally"), std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[165] == 1; }));
  EXPECT_EQ(host.texts[167], "Welcome, Ally");
  EXPECT_EQ(host->GetPlayerName(), "Ally");
  ASSERT_TRUE(bob->Web()->BeginLogin("bob", "hunter2", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil({&bob}, [&] { return bob.numbers[165] == 1; }));

  // The host registers the demo: 198, and no failure text; not even the page's refusal left
  // from before ("Choose a scenario ...", here in the settings' record), which would read as
  // the hosting's.
  host.texts[199] = "Choose a scenario on the \"Start a scenario\" page first";
  ASSERT_TRUE(host->HostGame("", kDemo, "Demo night", true));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[198] == 1; }));
  EXPECT_EQ(host.texts[199], "");
  ASSERT_TRUE(host->Web()->GameId());

  // The joiner's list: the host's bound ports, pinged by a real query datagram.
  ASSERT_TRUE(bob->Web()->RequestGameList());
  ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return bob->Games().Count() == 1 && bob->Games().At(0).answered; }));
  const GameListEntry listed = bob->Games().At(0);
  EXPECT_EQ(listed.id, *host->Web()->GameId());
  EXPECT_EQ(listed.host, "127.0.0.1");
  EXPECT_EQ(listed.port, host->LobbyServer().Port());
  EXPECT_EQ(listed.queryPort, host->QueryPort());
  EXPECT_EQ(listed.scenarioPath, kDemo);
  EXPECT_EQ(listed.gameName, "Demo night");
  EXPECT_FALSE(listed.isPrivate);
  EXPECT_LT(listed.ping, 5000u);
  // The games list window's row of that entry: one player of the demo's two seats.
  const ServerRowText row = FormatServerRow(listed);
  EXPECT_EQ(row.status, std::to_string(listed.ping));
  EXPECT_EQ(row.players, "1/2");
  EXPECT_EQ(row.scenario, "demo");
  EXPECT_EQ(row.gameName, "Demo night");
  EXPECT_FALSE(row.inProgress);

  // Joining through the listed entry reaches the host's lobby, which tells the service the
  // new head count.
  ASSERT_TRUE(bob->JoinGame(listed));
  ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return host->connectionPlayer[1] >= 0; }));
  ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return !host->Web()->Busy(); }));
  ASSERT_TRUE(bob->Web()->RequestGameList());
  ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return !bob->Web()->Busy(); }));
  ASSERT_EQ(bob->Games().Count(), 1u);
  bob->CloseLobbyConnection();

  // Stopping ends the registration: the list comes back empty.
  host->StopEngine();
  ASSERT_TRUE(PumpUntil({&host}, [&] { return !host->Web()->Busy(); }));
  EXPECT_FALSE(host->Web()->GameId());
  ASSERT_TRUE(bob->Web()->RequestGameList());
  ASSERT_TRUE(PumpUntil({&bob}, [&] { return !bob->Web()->Busy(); }));
  EXPECT_EQ(bob->Games().Count(), 0u);
}

// A host that quits with its game registered: the session's end sends the game's end before
// the program goes, so the game is no longer listed.
TEST_F(SessionWeb, AHostThatQuitsIsNoLongerListed) {
  const std::string portFile = folder / "service-port";
  testing_support::StandInProcess service("python3", {VORLEN_GAME_LIST_SERVICE, "--port-file", portFile}, portFile);
  ASSERT_NE(service.port, 0) << service.failure;
  Configuration hostConfiguration, joinerConfiguration;
  UseService(hostConfiguration, service.port);
  UseService(joinerConfiguration, service.port);
  Peer bob("Bob", 7614, &joinerConfiguration);
  {
    Peer host("Host", 7614, &hostConfiguration);
    ASSERT_TRUE(host->HostGame("", kDemo, "Short night", false));
    ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[198] == 1; }));
    ASSERT_TRUE(bob->Web()->RequestGameList());
    ASSERT_TRUE(PumpUntil({&bob}, [&] { return !bob->Web()->Busy(); }));
    ASSERT_EQ(bob->Games().Count(), 1u);
    // The program's quit: the engine stops and the session goes, with no frame after it.
    host->StopEngine();
  }
  ASSERT_TRUE(bob->Web()->RequestGameList());
  ASSERT_TRUE(PumpUntil({&bob}, [&] { return !bob->Web()->Busy(); }));
  EXPECT_EQ(bob->Games().Count(), 0u);
}

TEST_F(SessionWeb, StopEngineReportsNamesAndResultWord) {
  ScriptedServer server;
  server.Add(ScriptedServer::Ok("s3ss10n\\$H$7abcdefgh"));
  server.Add(ScriptedServer::Ok("OK"));
  server.Add(ScriptedServer::Ok("g42"));
  for (int i = 0; i < 4; ++i) server.Add(ScriptedServer::Ok("OK"));
  Configuration configuration;
  UseService(configuration, server.Port());
  Peer host("Host", 7614, &configuration);
  ASSERT_TRUE(host->Web()->BeginLogin("alice", "pw", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[165] == 1; }));
  ASSERT_TRUE(host->HostGame("", kDemo, "Demo night", false));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[198] == 1; }));

  // Player 0 lost, player 1 won; every other named player is undecided (3).
  host->gameOutcome = [] { return std::optional<std::pair<uint16_t, uint16_t>>({0x0001, 0x0002}); };
  std::string names;
  uint32_t word = 0;
  for (int p = 0; p < 15; ++p) {
    const std::string& name = host->PlayerNames()[static_cast<size_t>(p)];
    if (name.empty()) continue;
    names += (names.empty() ? "" : ",") + name;
    word |= (p < 2 ? 1u : 3u) << (2 * p);
  }
  ASSERT_FALSE(names.empty());
  host->StopEngine();
  ASSERT_TRUE(PumpUntil({&host}, [&] { return !host->Web()->Busy(); }));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  const std::string& last = requests.back();
  EXPECT_NE(last.find("Ox910O=g42&Ox411c=" + WebService::PercentEncode(names) + "&Ox50fa=" + std::to_string(word) +
                      "&"),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("2a870b"), std::string::npos);
}

TEST_F(SessionWeb, RegistrationRefusedSays199) {
  ScriptedServer server;
  server.Add(ScriptedServer::Ok("s3ss10n\\$H$7abcdefgh"));
  server.Add(ScriptedServer::Ok("OK"));
  server.Add(ScriptedServer::Ok("ERROR "));
  for (int i = 0; i < 4; ++i) server.Add(ScriptedServer::Ok("OK"));
  Configuration configuration;
  UseService(configuration, server.Port());
  Peer host("Host", 7614, &configuration);
  ASSERT_TRUE(host->Web()->BeginLogin("alice", "pw", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[165] == 1; }));
  ASSERT_TRUE(host->HostGame("", kDemo, "Demo night", false));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return !host.texts[199].empty(); })) << ::testing::PrintToString(server.Requests());
  EXPECT_EQ(host.texts[199], "Could not register multiplayer game with 127.0.0.1");
  EXPECT_EQ(host.numbers.count(198), 0u);
}

// Hosting with no game-list service set says that the game is not listed and names no host
// (nothing was tried); a value that names no host is shown as written.
TEST_F(SessionWeb, HostingWithoutAServiceSaysNoneIsSet) {
  struct Case {
    std::optional<std::string> value;
    std::string text;
  };
  const std::string none = "Not listed: no game-list service is set (WebServiceHost)";
  const Case cases[] = {{std::nullopt, none},
                        {"", none},
                        {"  \t", none},
                        {"example.org:port", "Could not connect to example.org:port to register game"}};
  for (const Case& c : cases) {
    Configuration configuration;
    if (c.value) configuration.SetWithoutSaving("WebServiceHost", *c.value);
    Peer host("Host", 7614, &configuration);
    ASSERT_TRUE(host->HostGame("", kDemo, "Demo night", false));
    EXPECT_EQ(host.texts[199], c.text) << c.value.value_or("(absent)");
  }
}

// The session's frame keeps a hosted registration alive once 238,000 ms passed since the
// last update, with the joined humans and whether the engine runs.
TEST_F(SessionWeb, FrameKeepsTheRegistrationAliveAfter238001Ms) {
  ScriptedServer server;
  server.Add(ScriptedServer::Ok("s3ss10n\\$H$7abcdefgh"));
  server.Add(ScriptedServer::Ok("OK"));
  server.Add(ScriptedServer::Ok("g7"));
  for (int i = 0; i < 4; ++i) server.Add(ScriptedServer::Ok("OK"));
  Configuration configuration;
  UseService(configuration, server.Port());
  uint32_t now = 5000;
  Peer host("Host", 7614, &configuration);
  host.clock = [&] { return now; };
  ASSERT_TRUE(host->Web()->BeginLogin("alice", "pw", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[165] == 1; }));
  ASSERT_TRUE(host->HostGame("", kDemo, "Demo night", false));
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.numbers[198] == 1; }));
  const size_t before = server.Requests().size();
  now += 238000;
  lobbytest::PumpFor({&host}, 50);
  EXPECT_EQ(server.Requests().size(), before);
  now += 1;
  ASSERT_TRUE(PumpUntil({&host}, [&] { return server.Requests().size() == before + 1; }));
  const std::string request = server.Requests().back();
  EXPECT_NE(request.find("Ox910O=g7&"), std::string::npos) << request;
  EXPECT_NE(request.find("18abdd"), std::string::npos) << request;
  EXPECT_NE(request.find("010 HTTP"), std::string::npos) << request;  // one human, no engine
}

// Reaction 209 on a GL-free root maps the session's three ports; the foreign mapping of the
// lobby port sends it into the pool, and the configuration file gets the mapped ports.
TEST_F(SessionWeb, Reaction209MapsPortsIntoTheConfiguration) {
  const std::string portFile = folder / "gateway-port";
  testing_support::StandInProcess gateway(
      "python3", {VORLEN_IGD_STANDIN, "--port-file", portFile, "--preset", "7014:TCP:192.168.1.50:Other game"},
      portFile);
  ASSERT_NE(gateway.port, 0) << gateway.failure;
  const std::string rootUrl = "http://127.0.0.1:" + std::to_string(gateway.port) + "/rootDesc.xml";
  setenv("VORLEN_UPNP_ROOT_URL", rootUrl.c_str(), 1);

  std::filesystem::create_directories(folder / "user");
  Configuration configuration = Configuration::ReadFromFolder(folder / "user");
  configuration.FreePortPoolStart = 9100;
  configuration.FreePortPoolEnd = 9100;
  configuration.GameServerPort = 7014;
  configuration.GameQueryPort = 7013;
  GameSessionSettings settings;
  settings.gameServerPort = 7014;
  settings.engineServerPort = 7614;
  settings.gameQueryPort = 7013;
  std::map<uint16_t, std::string> texts;
  SessionLinks links;
  links.configuration = &configuration;
  links.setText = [&](uint16_t n, const std::string& t) { texts[n] = t; };
  GameSession session(settings, 0, links);

  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  skin.script = ScriptBuilder{}.Bytes();
  InterfaceRoot root(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  root.setCursorPosition = [](int32_t, int32_t) {};
  root.reactionLinks.session = &session;
  root.SetSettingInt(209, 1);
  root.ApplySettingChanges(16);
  EXPECT_EQ(root.SettingAt(209)->GetInt(), 0);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(30000));
  while (!session.PortsMapped() && texts.empty() && std::chrono::steady_clock::now() < deadline) {
    session.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(session.PortsMapped()) << (texts.count(210) ? texts[210] : std::string("(no text)"));
  // The lobby's port is held by another client: it moved (the draw may hand it another
  // wanted port, which then moves in its turn); the three stay distinct.
  const GameSessionSettings& mapped = session.Settings();
  std::vector<uint16_t> ports = {mapped.gameServerPort, mapped.engineServerPort, mapped.gameQueryPort};
  EXPECT_NE(mapped.gameServerPort, 7014);
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<uint16_t>{7013, 7614, 9100}));
  EXPECT_EQ(configuration.GameServerPort, mapped.gameServerPort);
  EXPECT_EQ(configuration.EngineServerPort, mapped.engineServerPort);
  EXPECT_EQ(configuration.GameQueryPort, mapped.gameQueryPort);
  std::ifstream file(std::filesystem::path(folder / "user") / "configuration.ini");
  std::stringstream written;
  written << file.rdbuf();
  for (const auto& [key, port] : {std::pair{"GameServerPort", mapped.gameServerPort},
                                  std::pair{"EngineServerPort", mapped.engineServerPort},
                                  std::pair{"GameQueryPort", mapped.gameQueryPort}})
    EXPECT_NE(written.str().find(std::string(key) + "=" + std::to_string(port) + "\r\n"), std::string::npos)
        << key << "\n" << written.str();

  // Mapped already: a second 209 maps nothing; the quit removes the mappings.
  session.MapPortsUpnp();
  EXPECT_FALSE(session.Ports().Running());
  session.RemovePortMappings();
  EXPECT_TRUE(session.Ports().Mappings().empty());
  unsetenv("VORLEN_UPNP_ROOT_URL");
}

}  // namespace
