#include "VideoControllers.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <xf86drm.h>

#include "PciIds.h"
#include "sys/Files.h"

namespace adaptercheck {
namespace {

// PCI base class of display controllers (VGA, XGA, 3D and other display devices).
constexpr uint32_t kDisplayClass = 0x03;

std::optional<std::string> ReadAttribute(const std::string& path) {
  std::string text;
  if (!sys::ReadWholeFile(path, text)) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text;
}

std::optional<uint32_t> ReadHexAttribute(const std::string& path, unsigned maxDigits) {
  std::optional<std::string> text = ReadAttribute(path);
  if (!text) return std::nullopt;
  return ParseSysfsHex(*text, maxDigits);
}

// Entry names of a folder, without "." and "..". False when it cannot be listed.
bool ListFolder(const std::string& path, std::vector<std::string>& names, int& error) {
  DIR* folder = opendir(path.c_str());
  if (!folder) {
    error = errno;
    return false;
  }
  errno = 0;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  error = errno;
  closedir(folder);
  if (error != 0) return false;
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace

VideoControllerList QueryVideoControllers(const VideoControllerQuery& query) {
  VideoControllerList list;
  std::vector<std::string> slots;
  if (!ListFolder(query.sysfsRoot + "/bus/pci/devices", slots, list.error)) return list;
  list.ok = true;

  std::string pciIds;
  if (!sys::ReadWholeFile(query.pciIdsPath, pciIds)) pciIds.clear();
  std::string kernel = query.kernelRelease ? *query.kernelRelease : KernelRelease();
  const DriverDateSource& dateOf = query.driverDate ? query.driverDate : DrmDriverDate;

  for (const std::string& slot : slots) {
    std::string folder = query.sysfsRoot + "/bus/pci/devices/" + slot;
    std::optional<uint32_t> deviceClass = ReadHexAttribute(folder + "/class", 6);
    if (!deviceClass || (*deviceClass >> 16) != kDisplayClass) continue;

    VideoController controller;
    controller.slot = slot;
    std::optional<uint32_t> vendorId = ReadHexAttribute(folder + "/vendor", 4);
    std::optional<uint32_t> deviceId = ReadHexAttribute(folder + "/device", 4);
    if (vendorId && deviceId) {
      auto vendor = static_cast<uint16_t>(*vendorId);
      auto device = static_cast<uint16_t>(*deviceId);
      controller.name = AdapterName(LookupPciNames(pciIds, vendor, device), vendor, device);
    }
    // The driver link leads to the driver, whose module link leads to the module; only
    // modules that declare a version have the version file.
    std::optional<std::string> moduleVersion = ReadAttribute(folder + "/driver/module/version");
    controller.driverVersion = moduleVersion && !moduleVersion->empty() ? *moduleVersion : kernel;
    controller.driverDate = dateOf(folder);
    list.controllers.push_back(std::move(controller));
  }
  return list;
}

std::optional<std::string> DrmDriverDate(const std::string& deviceFolder) {
  std::vector<std::string> nodes;
  int error = 0;
  if (!ListFolder(deviceFolder + "/drm", nodes, error)) return std::nullopt;
  // Render nodes open without privileges; card nodes are the fallback.
  std::stable_partition(nodes.begin(), nodes.end(),
                        [](const std::string& n) { return n.rfind("renderD", 0) == 0; });
  for (const std::string& node : nodes) {
    if (node.rfind("renderD", 0) != 0 && node.rfind("card", 0) != 0) continue;
    if (node.find('/') != std::string::npos) continue;
    // Read-only: the version request needs no more, and a card node opened for writing
    // could make this process the display's master for a moment.
    int fd = open(("/dev/dri/" + node).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    drmVersionPtr version = drmGetVersion(fd);
    close(fd);
    if (!version) continue;
    std::optional<std::string> date;
    if (version->date && version->date_len > 0)
      date = std::string(version->date, static_cast<size_t>(version->date_len));
    drmFreeVersion(version);
    if (date) return date;
  }
  return std::nullopt;
}

std::string KernelRelease() {
  utsname names{};
  if (uname(&names) != 0) return "";
  return names.release;
}

}  // namespace adaptercheck
