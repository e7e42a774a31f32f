// Index: failure texts; the port choice; the mapping on the gateway; the worker thread.
#include "session/PortMapping.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "sys/Rand15.h"

namespace PortMapping {

// Result 1 gives no text, 2 "not connected", 3 "not recognized"; 0 and every other value fall to
// the "no gateway" text.
std::optional<std::string> GatewayResultText(int result) {
  switch (result) {
    case 1: return std::nullopt;
    case 2: return std::string(kNotConnected);
    case 3: return std::string(kNotGateway);
    default: return std::string(kNoGateway);
  }
}

// Builds a candidate list of the wanted ports followed by every pool port, strikes ports held by
// foreign mappings, then fills each slot in order from what is left.
std::optional<std::array<uint16_t, 3>> ChoosePorts(const std::array<uint16_t, 3>& wanted, int32_t poolStart,
                                                   int32_t poolEnd, const std::vector<ExistingMapping>& table,
                                                   uint32_t seed) {
  poolStart = std::clamp(poolStart, 0, 65535);
  // With poolEnd clamped to -1 an empty pool (0, -1) adds no candidates; a start above the end
  // adds none either.
  poolEnd = std::clamp(poolEnd, -1, 65535);
  std::vector<uint16_t> candidates(wanted.begin(), wanted.end());
  for (int32_t port = poolStart; port <= poolEnd; ++port) candidates.push_back(static_cast<uint16_t>(port));
  const auto inPool = [&](uint16_t port) { return port >= poolStart && port <= poolEnd; };
  size_t walked = 0;
  for (const ExistingMapping& entry : table) {
    // Entries are counted whether ours or not, so at most kMaxTableEntries entries are looked at.
    if (++walked > static_cast<size_t>(kMaxTableEntries)) break;
    // Mappings this machine made earlier do not block their ports: those ports stay candidates and
    // can be mapped again.
    if (entry.ours) continue;
    const uint16_t p = entry.externalPort;
    // A port that is neither wanted nor in the pool was never a candidate, so there is nothing to
    // strike.
    if (!inPool(p) && std::find(wanted.begin(), wanted.end(), p) == wanted.end()) continue;
    const auto first = std::find(candidates.begin(), candidates.end(), p);
    if (first != candidates.end()) candidates.erase(first);
  }
  std::array<uint16_t, 3> chosen{};
  sys::Rand15 random(seed);
  // A port once chosen leaves the candidates (every copy of it), so it is never handed out twice.
  const auto take = [&](uint16_t port) { std::erase(candidates, port); };
  // Example: wanted {6000, 6001, 6002}, pool 7000..7002, a foreign mapping on 6001. 6000 is kept;
  // slot 1 draws Next() % 4 from {6002, 7000, 7001, 7002}. If it draws 6002, slot 2 must draw from
  // the three pool ports.
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (std::find(candidates.begin(), candidates.end(), wanted[i]) != candidates.end()) {
      chosen[i] = wanted[i];
      take(wanted[i]);
      continue;
    }
    if (candidates.empty()) return std::nullopt;
    const size_t r = static_cast<size_t>(random.Next()) % candidates.size();
    chosen[i] = candidates[r];
    take(chosen[i]);
  }
  return chosen;
}

}  // namespace PortMapping

using namespace PortMapping;

namespace {

constexpr const char* kProtocolNames[2] = {"TCP", "UDP"};
// Slot i of the three ports uses protocol kProtocols[i], indexing kProtocolNames: TCP, TCP, UDP.
constexpr int kProtocols[3] = {0, 0, 1};

// A device list of one entry for the root description at `url` (tests: no multicast), built
// as the library builds its own so that freeUPNPDevlist frees it.
UPNPDev* OneDevice(const std::string& url) {
  const char* st = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
  const size_t urlLength = url.size() + 1, stLength = std::strlen(st) + 1;
  // One zeroed block holds the struct, the URL, st and one extra zero byte that usn points at, so
  // one free of the block releases them all.
  auto* device = static_cast<UPNPDev*>(std::calloc(1, sizeof(UPNPDev) + urlLength + stLength + 1));
  if (!device) return nullptr;
  char* buffer = reinterpret_cast<char*>(device) + sizeof(UPNPDev);
  std::memcpy(buffer, url.c_str(), urlLength);
  std::memcpy(buffer + urlLength, st, stLength);
  device->descURL = buffer;
  device->st = buffer + urlLength;
  device->usn = buffer + urlLength + stLength;  // empty
  return device;
}

}  // namespace

PortMapper::~PortMapper() {
  // Joining here keeps the worker from running on with a destroyed `this`.
  if (worker_.joinable()) worker_.join();
}

void PortMapper::Release() {
  std::lock_guard lock(mutex_);
  controlUrl_.clear();
  serviceType_.clear();
  mappings_.clear();
}

std::optional<std::string> PortMapper::MapPortsOnGateway(int32_t poolStart, int32_t poolEnd,
                                                        std::array<uint16_t, 3>& ports, uint32_t seed) {
  // Mappings of an earlier call stay listed until removed; a new call starts a new list only
  // when the old one is empty.
  int error = 0;
  UPNPDev* devices = nullptr;
  if (const char* root = std::getenv("VORLEN_UPNP_ROOT_URL"); root && *root) {
    // Tests: one device at that URL, or "-" for none found.
    devices = std::strcmp(root, "-") == 0 ? nullptr : OneDevice(root);
  } else {
    // Waits up to 2000 ms for SSDP replies, IPv4 only, multicast TTL 2.
    devices = upnpDiscover(2000, nullptr, nullptr, 0, 0, 2, &error);
  }
  if (!devices) return std::string(kNoDevices);
  UPNPUrls urls{};
  IGDdatas data{};
  // UPNP_GetValidIGD overwrites this with the LAN address it finds. That address is sent as the
  // internal client and used to recognise our own table entries.
  char lanAddress[64] = "127.0.0.1";
  const int result = UPNP_GetValidIGD(devices, &urls, &data, lanAddress, sizeof lanAddress);
  freeUPNPDevlist(devices);
  if (std::optional<std::string> text = GatewayResultText(result)) {
    if (result != 0) FreeUPNPUrls(&urls);
    return text;
  }
  // Copied out before FreeUPNPUrls, which releases the strings urls points at.
  const std::string control = urls.controlURL ? urls.controlURL : "";
  const std::string service = data.first.servicetype;
  FreeUPNPUrls(&urls);
  // A device without a WAN connection service is no gateway to map on.
  if (control.empty() || service.find("WAN") == std::string::npos) return std::string(kNotGateway);

  char external[40] = {0};
  // An empty address counts as a failure just like a failed call.
  if (UPNP_GetExternalIPAddress(control.c_str(), service.c_str(), external) != UPNPCOMMAND_SUCCESS || !external[0])
    return std::string(kNoExternalAddress);

  std::vector<ExistingMapping> table;
  // Entries are read by index until the gateway reports an error, which ends the table, or the cap
  // is reached.
  for (int index = 0; index < kMaxTableEntries; ++index) {
    char extPort[6] = {0}, intClient[40] = {0}, intPort[6] = {0}, protocol[4] = {0}, desc[80] = {0},
         enabled[6] = {0}, remoteHost[64] = {0}, duration[16] = {0};
    const std::string number = std::to_string(index);
    if (UPNP_GetGenericPortMappingEntry(control.c_str(), service.c_str(), number.c_str(), extPort, intClient, intPort,
                                        protocol, desc, enabled, remoteHost, duration) != UPNPCOMMAND_SUCCESS)
      break;
    ExistingMapping entry;
    // atoi gives 0 for text that is not a number; the clamp keeps the value within uint16_t.
    entry.externalPort = static_cast<uint16_t>(std::clamp(std::atoi(extPort), 0, 65535));
    entry.ours = std::strcmp(intClient, lanAddress) == 0 && std::strcmp(desc, kDescription) == 0;
    table.push_back(entry);
  }
  const std::optional<std::array<uint16_t, 3>> chosen = ChoosePorts(ports, poolStart, poolEnd, table, seed);
  if (!chosen) return std::string(kMappingFailed);

  {
    // Kept before any mapping is added, so RemoveMappings can delete mappings made before a later
    // failure.
    std::lock_guard lock(mutex_);
    controlUrl_ = control;
    serviceType_ = service;
  }
  for (size_t i = 0; i < chosen->size(); ++i) {
    const std::string port = std::to_string((*chosen)[i]);
    const char* protocol = kProtocolNames[kProtocols[i]];
    // External and internal port are the same number. A lease duration of "0" asks for a mapping
    // without expiry.
    if (UPNP_AddPortMapping(control.c_str(), service.c_str(), port.c_str(), port.c_str(), lanAddress, kDescription,
                            protocol, nullptr, "0") != UPNPCOMMAND_SUCCESS)
      return std::string(kMappingFailed);
    {
      std::lock_guard lock(mutex_);
      // Listed as soon as the gateway accepts it, before the check below, so a failed check still
      // leaves it removable.
      mappings_.emplace_back((*chosen)[i], kProtocols[i]);
    }
    char intClient[40] = {0}, intPort[6] = {0}, desc[80] = {0}, enabled[4] = {0}, duration[16] = {0};
    // Reads the new entry back; if the gateway cannot return it, the call fails even though the
    // mapping stays listed.
    if (UPNP_GetSpecificPortMappingEntry(control.c_str(), service.c_str(), port.c_str(), protocol, nullptr, intClient,
                                         intPort, desc, enabled, duration) != UPNPCOMMAND_SUCCESS)
      return std::string(kMappingFailed);
  }
  // Only a full success changes `ports`; on failure the caller keeps the ports it asked for.
  ports = *chosen;
  return std::nullopt;
}

bool PortMapper::Begin(const std::array<uint16_t, 3>& wanted, int32_t poolStart, int32_t poolEnd, uint32_t seed) {
  if (running_) return false;
  // Assigning to a std::thread that is still joinable would terminate the program, so a finished
  // earlier worker is joined first.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  finished_ = false;
  worker_ = std::thread([this, wanted, poolStart, poolEnd, seed] {
    std::array<uint16_t, 3> ports = wanted;
    std::optional<std::string> failure = MapPortsOnGateway(poolStart, poolEnd, ports, seed);
    {
      std::lock_guard lock(mutex_);
      result_ = ports;
      failure_ = std::move(failure);
    }
    // finished_ is set before running_ clears, so Poll can see the result as soon as Running()
    // reports false.
    finished_ = true;
    running_ = false;
  });
  return true;
}

bool PortMapper::Poll(std::array<uint16_t, 3>& ports, std::optional<std::string>& failure) {
  if (!finished_) return false;
  // Clearing the flag first reports each finished job once.
  finished_ = false;
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  ports = result_;
  failure = failure_;
  return true;
}

bool PortMapper::Wait(uint32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Checks every 5 ms; an ms of 0 checks once without sleeping.
  while (running_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  return true;
}

std::vector<std::pair<uint16_t, int>> PortMapper::Mappings() {
  std::lock_guard lock(mutex_);
  return mappings_;
}

void PortMapper::RemoveMappings() {
  if (running_) return;  // the worker still owns the gateway; Wait first
  std::string control, service;
  std::vector<std::pair<uint16_t, int>> mappings;
  {
    std::lock_guard lock(mutex_);
    control = controlUrl_;
    service = serviceType_;
    mappings = mappings_;
  }
  // Each listed mapping is deleted once; results are not checked, and Release then empties the
  // list whatever the gateway answered.
  for (const auto& [port, protocol] : mappings) {
    const std::string number = std::to_string(port);
    UPNP_DeletePortMapping(control.c_str(), service.c_str(), number.c_str(), kProtocolNames[protocol], nullptr);
  }
  Release();
}
