// A fake sysfs tree and pci.ids file in a temporary folder, built device by device.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "VideoControllers.h"
#include "sys/Files.h"

namespace adaptercheck_test {

// Vendors and devices the fake trees use. The lower-case "nvidia" maker must match no
// vendor rule.
inline constexpr const char* kFakePciIds =
    "# fake list of PCI ids\n"
    "#\tcomment with a tab\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t6898  Cypress XT [Radeon HD 5870]\n"
    "\t\t1002 0b00  Radeon HD 5870 subsystem\n"
    "10de  NVIDIA Corporation\n"
    "\t06c0  GF100 [GeForce GTX 480]\n"
    "1234  nvidia clone works\n"
    "\t1111  lowercase adapter\n"
    "8086  Intel Corporation\n"
    "\t0046  Core Processor Integrated Graphics Controller\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

struct FakeDevice {
  std::string slot;
  std::optional<std::string> vendor = "0x10de";  // nothing: no vendor file
  std::optional<std::string> device = "0x06c0";
  std::string deviceClass = "0x030000";
  std::optional<std::string> date;     // nothing: the date source knows none
  std::optional<std::string> driver;   // bound driver's name
  std::optional<std::string> moduleVersion;
};

class FakeSysfs {
 public:
  FakeSysfs() {
    std::filesystem::create_directories(Root() + "/bus/pci/devices");
    testing_support::WriteFile(PciIds(), kFakePciIds);
  }
  std::string Root() const { return dir_ / "sys"; }
  std::string PciIds() const { return dir_ / "pci.ids"; }

  void Add(const FakeDevice& d) {
    // As in the real tree, the device entry is a link to the device's folder.
    std::string real = Root() + "/devices/pci0000:00/" + d.slot;
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, Root() + "/bus/pci/devices/" + d.slot);
    testing_support::WriteFile(real + "/class", d.deviceClass + "\n");
    if (d.vendor) testing_support::WriteFile(real + "/vendor", *d.vendor + "\n");
    if (d.device) testing_support::WriteFile(real + "/device", *d.device + "\n");
    if (d.date) testing_support::WriteFile(real + "/test_driver_date", *d.date);
    if (d.driver) {
      std::string driverFolder = Root() + "/bus/pci/drivers/" + *d.driver;
      std::string moduleFolder = Root() + "/module/" + *d.driver;
      std::filesystem::create_directories(driverFolder);
      std::filesystem::create_directories(moduleFolder);
      if (!std::filesystem::exists(driverFolder + "/module"))
        std::filesystem::create_directory_symlink(moduleFolder, driverFolder + "/module");
      if (d.moduleVersion) testing_support::WriteFile(moduleFolder + "/version", *d.moduleVersion + "\n");
      std::filesystem::create_directory_symlink(driverFolder, real + "/driver");
    }
  }

  // A query over this tree whose dates come from each device's test_driver_date file.
  adaptercheck::VideoControllerQuery Query() const {
    adaptercheck::VideoControllerQuery query;
    query.sysfsRoot = Root();
    query.pciIdsPath = PciIds();
    query.kernelRelease = "6.1.0-test";
    query.driverDate = [](const std::string& folder) -> std::optional<std::string> {
      std::string date;
      if (!sys::ReadWholeFile(folder + "/test_driver_date", date)) return std::nullopt;
      return date;
    };
    return query;
  }

 private:
  testing_support::TempDir dir_;
};

}  // namespace adaptercheck_test
