// The installed video controllers, read from Linux's sysfs: every PCI device whose class is
// a display controller, with its name from pci.ids, its driver's version and date.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace adaptercheck {

struct VideoController {
  std::string slot;                       // PCI address, e.g. "0000:01:00.0"
  std::optional<std::string> name;        // nothing when the device's ids cannot be read
  std::string driverVersion;              // the bound module's version, else the kernel release
  std::optional<std::string> driverDate;  // as the driver states it ("20101016"); nothing if unknown
};

// Gives the driver date of the device whose sysfs folder is given, or nothing.
using DriverDateSource = std::function<std::optional<std::string>(const std::string& deviceFolder)>;

// Where the query looks. The defaults are the running system's; tests point them at a fake
// tree in a temporary folder.
struct VideoControllerQuery {
  std::string sysfsRoot = "/sys";
  std::string pciIdsPath = "/usr/share/misc/pci.ids";
  std::optional<std::string> kernelRelease;  // nothing: the running kernel's
  DriverDateSource driverDate;               // empty: DrmDriverDate
};

struct VideoControllerList {
  bool ok = false;
  int error = 0;  // errno of the failed listing when not ok
  std::vector<VideoController> controllers;  // in PCI address order
};

// Lists the display-class PCI devices. Fails only when the device folder itself cannot be
// listed; a device whose files cannot be read loses just those details. A missing pci.ids
// leaves every name as "PCI vvvv:dddd".
VideoControllerList QueryVideoControllers(const VideoControllerQuery& query);

// The date that the DRM driver of the device's render node (else its card node) reports
// through the version request, e.g. "20101016". Nothing without a DRM node, when the node
// cannot be opened, or when the driver reports no date.
std::optional<std::string> DrmDriverDate(const std::string& deviceFolder);

// The running kernel's release, e.g. "6.1.0-18-amd64".
std::string KernelRelease();

}  // namespace adaptercheck
