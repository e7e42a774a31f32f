// The choice of ports over gateway tables, and the mapping through the real miniupnpc
// against the stand-in gateway igd_standin.py on 127.0.0.1 (no multicast: the root URL is
// given by VORLEN_UPNP_ROOT_URL).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "StandInProcess.h"
#include "TestSupport.h"
#include "WebServiceTestServer.h"
#include "session/PortMapping.h"
#include "session/WebServiceConnection.h"

using namespace PortMapping;

namespace {

using Ports = std::array<uint16_t, 3>;

TEST(ChoosePortsTest, KeptReplacedAndExhausted) {
  const Ports wanted = {7613, 7014, 7013};
  EXPECT_EQ(ChoosePorts(wanted, 8000, 8003, {}, 1), (Ports{7613, 7014, 7013}));
  // Our own entries are no obstacle; a foreign one on a wanted port is.
  const auto chosen = ChoosePorts(wanted, 8000, 8000, {{7613, true}, {7014, false}}, 1);
  EXPECT_EQ(chosen, (Ports{7613, 8000, 7013}));
  // Foreign mappings inside the pool take those ports out of the draw; the draw may take a
  // later wanted port, which is then drawn in its turn. Never a port twice.
  for (uint32_t seed = 0; seed < 50; ++seed) {
    const auto drawn = ChoosePorts(wanted, 8000, 8001, {{7014, false}, {8000, false}}, seed);
    ASSERT_TRUE(drawn);
    EXPECT_EQ((*drawn)[0], 7613);
    std::vector<uint16_t> sorted(drawn->begin(), drawn->end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint16_t>{7013, 7613, 8001}));
  }
  // No candidate left: none (never a modulo of zero).
  EXPECT_FALSE(ChoosePorts(wanted, 1, 0, {{7014, false}}, 1));
  EXPECT_FALSE(ChoosePorts(wanted, 8000, 8000, {{7014, false}, {7013, false}}, 1));
  // Twice the same wanted port: the second is drawn, never handed out twice.
  const auto twice = ChoosePorts({5000, 5000, 5001}, 5000, 5002, {}, 3);
  ASSERT_TRUE(twice);
  EXPECT_EQ((*twice)[0], 5000);
  EXPECT_NE((*twice)[1], 5000);
  EXPECT_NE((*twice)[1], (*twice)[2]);
  EXPECT_FALSE(ChoosePorts({5000, 5000, 5001}, 5000, 5001, {}, 3));
}

TEST(ChoosePortsTest, TheTableIsReadAt1024EntriesAtMost) {
  std::vector<ExistingMapping> table(kMaxTableEntries, ExistingMapping{1, false});
  table.push_back({7014, false});
  EXPECT_EQ(ChoosePorts({7613, 7014, 7013}, 0, -1, table, 1), (Ports{7613, 7014, 7013}));
}

TEST(ChoosePortsTest, GatewayResultTexts) {
  EXPECT_FALSE(GatewayResultText(1));
  EXPECT_EQ(GatewayResultText(0), kNoGateway);
  EXPECT_EQ(GatewayResultText(2), kNotConnected);
  EXPECT_EQ(GatewayResultText(3), kNotGateway);
}

// The stand-in gateway, named to miniupnpc by its root URL while the object lives.
class Gateway : public testing_support::StandInProcess {
 public:
  // Each gateway of a test writes its own port file.
  Gateway(const testing_support::TempDir& folder, std::vector<std::string> options)
      : Gateway(folder / ("gateway-port-" + std::to_string(++count_)), std::move(options)) {}
  ~Gateway() { unsetenv("VORLEN_UPNP_ROOT_URL"); }
  std::string RootUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/rootDesc.xml"; }
  // The gateway's table, one "port protocol client description" line per entry.
  std::vector<std::string> Table() const {
    WebServiceConnection connection;
    std::vector<std::string> lines;
    uint32_t now = 0;
    connection.Begin("127.0.0.1", static_cast<uint16_t>(port), now, 5000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    std::string reply;
    bool sent = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (connection.Poll(now) != WebServiceConnection::State::kConnected) {
        if (connection.GetState() == WebServiceConnection::State::kClosed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (!sent) sent = connection.Send("GET /table HTTP/1.0\r\n\r\n") > 0;
      char buffer[4096];
      const long got = connection.Receive(buffer, sizeof buffer);
      if (got < 0) break;
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      else reply.append(buffer, static_cast<size_t>(got));
    }
    std::istringstream body(reply.substr(reply.find("\r\n\r\n") + 4));
    for (std::string line; std::getline(body, line);) lines.push_back(line);
    return lines;
  }

 private:
  Gateway(const std::string& portFile, std::vector<std::string> options)
      : StandInProcess("python3", WithPortFile(portFile, std::move(options)), portFile) {
    setenv("VORLEN_UPNP_ROOT_URL", RootUrl().c_str(), 1);
  }
  static std::vector<std::string> WithPortFile(const std::string& portFile, std::vector<std::string> options) {
    options.insert(options.begin(), {VORLEN_IGD_STANDIN, "--port-file", portFile});
    return options;
  }
  static inline int count_ = 0;
};

class PortMapperTest : public ::testing::Test {
 protected:
  std::optional<std::string> Map(Ports& ports, int32_t poolStart = 9000, int32_t poolEnd = 9001) {
    EXPECT_TRUE(mapper.Begin(ports, poolStart, poolEnd, 7));
    std::optional<std::string> failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(30000));
    while (!mapper.Poll(ports, failure) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return failure;
  }
  testing_support::TempDir folder;
  PortMapper mapper;
};

TEST_F(PortMapperTest, FreePortsKeptForeignReplacedOwnSkippedAndAllRemoved) {
  Gateway gateway(folder, {"--preset", "7014:TCP:192.168.1.50:Other game", "--preset", "7613:TCP:127.0.0.1:Vorlen"});
  ASSERT_NE(gateway.port, 0) << gateway.failure;
  Ports ports = {7613, 7014, 7013};
  EXPECT_EQ(Map(ports), std::nullopt);
  EXPECT_EQ(ports[0], 7613);
  EXPECT_TRUE(ports[1] == 9000 || ports[1] == 9001) << ports[1];
  EXPECT_EQ(ports[2], 7013);
  std::vector<std::string> table = gateway.Table();
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table, (std::vector<std::string>{"7013 UDP 127.0.0.1 Vorlen", "7014 TCP 192.168.1.50 Other game",
                                              "7613 TCP 127.0.0.1 Vorlen",
                                              std::to_string(ports[1]) + " TCP 127.0.0.1 Vorlen"}));
  EXPECT_EQ(mapper.Mappings().size(), 3u);
  ASSERT_TRUE(mapper.Wait(1000));
  mapper.RemoveMappings();
  EXPECT_EQ(gateway.Table(), std::vector<std::string>{"7014 TCP 192.168.1.50 Other game"});
  EXPECT_TRUE(mapper.Mappings().empty());
}

TEST_F(PortMapperTest, FailureTexts) {
  {
    Gateway gateway(folder, {"--preset", "7014:TCP:192.168.1.50:Other"});
    ASSERT_NE(gateway.port, 0) << gateway.failure;
    Ports ports = {7613, 7014, 7013};
    EXPECT_EQ(Map(ports, 1, 0), kMappingFailed);  // empty pool
    EXPECT_EQ(ports, (Ports{7613, 7014, 7013}));
  }
  {
    Gateway gateway(folder, {"--refuse-add"});
    ASSERT_NE(gateway.port, 0) << gateway.failure;
    Ports ports = {7613, 7014, 7013};
    EXPECT_EQ(Map(ports), kMappingFailed);
  }
  {
    Gateway gateway(folder, {"--status", "Disconnected"});
    ASSERT_NE(gateway.port, 0) << gateway.failure;
    Ports ports = {7613, 7014, 7013};
    EXPECT_EQ(Map(ports), kNotConnected);
  }
  {
    Gateway gateway(folder, {"--no-wan"});
    ASSERT_NE(gateway.port, 0) << gateway.failure;
    Ports ports = {7613, 7014, 7013};
    const auto text = Map(ports);
    EXPECT_TRUE(text == kNotGateway || text == kNoGateway) << text.value_or("none");
  }
  {
    uint16_t closed;
    {
      ScriptedServer gone;
      closed = gone.Port();
    }
    setenv("VORLEN_UPNP_ROOT_URL", ("http://127.0.0.1:" + std::to_string(closed) + "/rootDesc.xml").c_str(), 1);
    Ports ports = {7613, 7014, 7013};
    EXPECT_EQ(Map(ports), kNoGateway);
    setenv("VORLEN_UPNP_ROOT_URL", "-", 1);
    EXPECT_EQ(Map(ports), kNoDevices);
    unsetenv("VORLEN_UPNP_ROOT_URL");
  }
}

TEST_F(PortMapperTest, MappingsBeforeAFailureAreKeptForRemoval) {
  Gateway gateway(folder, {"--preset", "7013:UDP:192.168.1.9:Other"});
  ASSERT_NE(gateway.port, 0) << gateway.failure;
  Ports ports = {7613, 7014, 7013};
  // Pool holds 7013 itself (TCP free there, UDP not): the draw gives 7013, whose UDP
  // addition conflicts after both TCP mappings were made.
  EXPECT_EQ(Map(ports, 7013, 7013), kMappingFailed);
  EXPECT_EQ(mapper.Mappings().size(), 2u);
  mapper.RemoveMappings();
  EXPECT_EQ(gateway.Table(), std::vector<std::string>{"7013 UDP 192.168.1.9 Other"});
}

}  // namespace
