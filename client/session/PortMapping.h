// Port mapping by UPnP: asks the Internet gateway device (through Debian's miniupnpc) to
// forward the hosted game's lobby, engine and query ports to this machine, and removes the
// mappings again. The library's calls block for seconds, so `PortMapper` runs them on one
// worker thread that the frame polls.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace PortMapping {

inline constexpr const char* kNoDevices = "No UPNP devices found on the network.";
inline constexpr const char* kNoGateway = "No Internet gateway device (IGD) found with UPNP support.";
inline constexpr const char* kNotConnected = "UPNP Internet gateway device (IGD) found, but not connected.";
inline constexpr const char* kNotGateway = "UPNP device found, but not recognized as an Internet gateway device (IGD).";
inline constexpr const char* kNoExternalAddress = "Could not determine external IP address from Internet gateway device.";
inline constexpr const char* kMappingFailed = "Internet gateway device found, but port mapping failed.";
inline constexpr const char* kDescription = "Vorlen";
// The gateway's table is read at most this far.
inline constexpr int kMaxTableEntries = 1024;

// The failure text of a UPNP_GetValidIGD result (none for 1, a connected gateway).
std::optional<std::string> GatewayResultText(int result);

// One entry of the gateway's table, as the choice needs it.
struct ExistingMapping {
  uint16_t externalPort = 0;
  bool ours = false;  // this machine's LAN address and the description "Vorlen"
};

// Chooses the ports to map: every wanted port that no foreign mapping holds is kept; another
// is replaced by a random free candidate of the pool (draws from the 15-bit generator seeded
// with `seed`). None when a port must be replaced and no candidate is left.
std::optional<std::array<uint16_t, 3>> ChoosePorts(const std::array<uint16_t, 3>& wanted, int32_t poolStart,
                                                   int32_t poolEnd, const std::vector<ExistingMapping>& table,
                                                   uint32_t seed);

}  // namespace PortMapping

class PortMapper {
 public:
  PortMapper() = default;
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // Starts mapping on the worker thread (false while an earlier job still runs). Protocols:
  // TCP, TCP, UDP.
  bool Begin(const std::array<uint16_t, 3>& wanted, int32_t poolStart, int32_t poolEnd, uint32_t seed);
  // True once the job finished; `ports` then holds the mapped ports, `failure` the text of a
  // failure (none on success).
  bool Poll(std::array<uint16_t, 3>& ports, std::optional<std::string>& failure);
  bool Running() const { return running_; }
  // Waits for a running job at most `ms`; true when none runs afterwards.
  bool Wait(uint32_t ms);
  // Deletes every mapping made (also those made before a failure), on the caller's thread.
  void RemoveMappings();
  // The mappings made and kept.
  std::vector<std::pair<uint16_t, int>> Mappings();

  // The whole mapping on the caller's thread: no text on success, else the failure text.
  std::optional<std::string> MapPortsOnGateway(int32_t poolStart, int32_t poolEnd, std::array<uint16_t, 3>& ports,
                                              uint32_t seed);

 private:
  void Release();

  std::mutex mutex_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::array<uint16_t, 3> result_{};
  std::optional<std::string> failure_;
  // What RemoveMappings needs: the control URL, the service type, the ports and protocols.
  std::string controlUrl_;
  std::string serviceType_;
  std::vector<std::pair<uint16_t, int>> mappings_;  // port, protocol (0 TCP, 1 UDP)
};
