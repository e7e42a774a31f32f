// The sysfs side of the check: which devices count as video controllers, their names,
// driver versions and dates, and the pci.ids and sysfs text parsing underneath.
#include <gtest/gtest.h>

#include "FakeSysfs.h"
#include "PciIds.h"
#include "VideoControllers.h"

using adaptercheck::LookupPciNames;
using adaptercheck::ParseSysfsHex;
using adaptercheck::QueryVideoControllers;
using adaptercheck_test::FakeDevice;
using adaptercheck_test::FakeSysfs;
using adaptercheck_test::kFakePciIds;

namespace {

FakeDevice Device(const char* slot, const char* vendor, const char* device, const char* deviceClass) {
  FakeDevice d;
  d.slot = slot;
  d.vendor = vendor;
  d.device = device;
  d.deviceClass = deviceClass;
  return d;
}

// Of the six devices, only the three whose class starts with 0x03 are kept: 0x030000, 0x038000 and
// 0x030200. The bridge, the network device and the unparsable class are dropped. The list is
// ordered by slot text, so 0000:00:02.0 comes first even though it was added second.
TEST(VideoControllers, OnlyDisplayClassDevicesInAddressOrder) {
  FakeSysfs tree;
  tree.Add(Device("0000:03:00.0", "0x10de", "0x06c0", "0x030000"));  // VGA
  tree.Add(Device("0000:00:00.0", "0x8086", "0x0d57", "0x060000"));  // host bridge
  tree.Add(Device("0000:00:02.0", "0x8086", "0x0046", "0x038000"));  // other display
  tree.Add(Device("0000:00:03.0", "0x1af4", "0x1041", "0x020000"));  // network
  tree.Add(Device("0000:00:04.0", "0x1af4", "0x1050", "0x030200"));  // 3D controller
  tree.Add(Device("0000:00:05.0", "0x1af4", "0x1050", "garbage"));   // unreadable class
  auto list = QueryVideoControllers(tree.Query());
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.controllers.size(), 3u);
  EXPECT_EQ(list.controllers[0].slot, "0000:00:02.0");
  EXPECT_EQ(list.controllers[1].slot, "0000:00:04.0");
  EXPECT_EQ(list.controllers[2].slot, "0000:03:00.0");
  EXPECT_EQ(list.controllers[0].name, "Intel Corporation Core Processor Integrated Graphics Controller");
  // A vendor missing from the fake pci.ids gives the name "PCI vendor:device" in lowercase hex.
  EXPECT_EQ(list.controllers[1].name, "PCI 1af4:1050");
  EXPECT_EQ(list.controllers[2].name, "NVIDIA Corporation GF100 [GeForce GTX 480]");
}

// The name is built in steps: full vendor and device names, then the vendor name with the raw
// device id, then "PCI vendor:device", and finally no name when an id cannot be read.
TEST(VideoControllers, NamesFallBackStepByStep) {
  FakeSysfs tree;
  tree.Add(Device("0000:01:00.0", "0x10de", "0x2684", "0x030000"));  // new device, known maker
  tree.Add(Device("0000:02:00.0", "0x1AF4", "0x1050", "0x030000"));  // unknown maker
  FakeDevice noDevice = Device("0000:03:00.0", "0x10de", "0x06c0", "0x030000");
  noDevice.device.reset();
  tree.Add(noDevice);
  tree.Add(Device("0000:04:00.0", "0x10de0", "0x06c0", "0x030000"));  // too long an id
  auto list = QueryVideoControllers(tree.Query());
  ASSERT_EQ(list.controllers.size(), 4u);
  // The vendor is known but the device is not, so the name is the vendor name plus "Device" and
  // the id in hex.
  EXPECT_EQ(list.controllers[0].name, "NVIDIA Corporation Device 2684");
  // The uppercase "0x1AF4" still parses, and the fallback prints it in lowercase.
  EXPECT_EQ(list.controllers[1].name, "PCI 1af4:1050");
  EXPECT_EQ(list.controllers[2].name, std::nullopt);
  // "0x10de0" has five hex digits, one more than a PCI id allows, so the vendor is unreadable and
  // no name is given.
  EXPECT_EQ(list.controllers[3].name, std::nullopt);
}

// The driver version is the bound module's own version when it has one. Otherwise it is the kernel
// release carried by the query, and that includes devices with no driver at all.
TEST(VideoControllers, DriverVersionFromModuleElseKernel) {
  FakeSysfs tree;
  FakeDevice versioned = Device("0000:01:00.0", "0x10de", "0x06c0", "0x030000");
  versioned.driver = "nvidia";
  versioned.moduleVersion = "550.54.14";
  FakeDevice unversioned = Device("0000:02:00.0", "0x1002", "0x6898", "0x030000");
  unversioned.driver = "amdgpu";
  FakeDevice unbound = Device("0000:03:00.0", "0x8086", "0x0046", "0x030000");
  tree.Add(versioned);
  tree.Add(unversioned);
  tree.Add(unbound);
  auto list = QueryVideoControllers(tree.Query());
  ASSERT_EQ(list.controllers.size(), 3u);
  EXPECT_EQ(list.controllers[0].driverVersion, "550.54.14");
  EXPECT_EQ(list.controllers[1].driverVersion, "6.1.0-test");
  EXPECT_EQ(list.controllers[2].driverVersion, "6.1.0-test");

  // With no kernel release in the query, the running kernel's release from KernelRelease() is
  // used, and that value is never empty here.
  auto query = tree.Query();
  query.kernelRelease.reset();
  EXPECT_EQ(QueryVideoControllers(query).controllers[2].driverVersion, adaptercheck::KernelRelease());
  EXPECT_FALSE(adaptercheck::KernelRelease().empty());
}

// The driver date is looked up per device, so a date set on one device does not spread to the next
// one, which stays nullopt.
TEST(VideoControllers, DateComesFromTheSourceForEachDevice) {
  FakeSysfs tree;
  FakeDevice dated = Device("0000:01:00.0", "0x10de", "0x06c0", "0x030000");
  dated.date = "20101016";
  tree.Add(dated);
  tree.Add(Device("0000:02:00.0", "0x10de", "0x06c0", "0x030000"));
  auto list = QueryVideoControllers(tree.Query());
  ASSERT_EQ(list.controllers.size(), 2u);
  EXPECT_EQ(list.controllers[0].driverDate, "20101016");
  EXPECT_EQ(list.controllers[1].driverDate, std::nullopt);
}

// DrmDriverDate gives nullopt when the device folder has no drm directory. It also gives nullopt
// when the drm directory holds only a render node name that no real device answers to.
TEST(VideoControllers, DrmDateUnknownWithoutDrmNode) {
  FakeSysfs tree;
  tree.Add(Device("0000:01:00.0", "0x10de", "0x06c0", "0x030000"));
  EXPECT_EQ(adaptercheck::DrmDriverDate(tree.Root() + "/bus/pci/devices/0000:01:00.0"), std::nullopt);
  // A node name that the system has no device for is passed by as well.
  std::filesystem::create_directories(tree.Root() + "/bus/pci/devices/0000:01:00.0/drm/renderD9999");
  EXPECT_EQ(adaptercheck::DrmDriverDate(tree.Root() + "/bus/pci/devices/0000:01:00.0"), std::nullopt);
}

// An empty query makes QueryVideoControllers read the real /sys, so this runs only where a PCI bus
// directory exists.
TEST(VideoControllers, RunsOnThisMachine) {
  // Whatever the machine has, the real tree lists and every entry is complete.
  if (!sys::IsDirectory("/sys/bus/pci/devices")) GTEST_SKIP() << "no PCI bus in /sys here";
  auto list = QueryVideoControllers({});
  ASSERT_TRUE(list.ok);
  for (const auto& c : list.controllers) {
    EXPECT_FALSE(c.slot.empty());
    EXPECT_FALSE(c.driverVersion.empty());
  }
}

// One ParseSysfsHex case: the text, the most hex digits allowed, and the expected value, or
// nullopt for a rejected text.
struct HexCase {
  const char* text;
  unsigned maxDigits;
  std::optional<uint32_t> value;
};

// An optional 0x prefix and a single trailing newline are accepted, and digits may be in either
// case. Empty digits, a non-hex digit, any blank, or more digits than maxDigits are rejected; for
// example, seven digits against a limit of six. Eight f digits fill a uint32, but nine digits are
// rejected even with maxDigits 9, because the value no longer fits in 32 bits.
TEST(SysfsText, ParsesHexAttributes) {
  const HexCase cases[] = {
      {"0x10de\n", 4, 0x10de}, {"0x10DE", 4, 0x10de},     {"10de", 4, 0x10de},
      {"0x030000\n", 6, 0x030000}, {"0x0300000\n", 6, std::nullopt}, {"0x", 4, std::nullopt},
      {"", 4, std::nullopt},     {"\n", 4, std::nullopt},   {"0x10dg", 4, std::nullopt},
      {"0x10 de", 4, std::nullopt}, {" 0x10de", 4, std::nullopt}, {"0xffffffff", 8, 0xffffffffu},
      {"0x1ffffffff", 9, std::nullopt},
  };
  for (const HexCase& c : cases) EXPECT_EQ(ParseSysfsHex(c.text, c.maxDigits), c.value) << c.text;
}

// A vendor line is followed by its tab-indented device lines, and the name is the text after the
// id.
TEST(PciIds, FindsVendorAndDevice) {
  auto names = LookupPciNames(kFakePciIds, 0x1002, 0x6898);
  EXPECT_EQ(names.vendor, "Advanced Micro Devices, Inc. [AMD/ATI]");
  EXPECT_EQ(names.device, "Cypress XT [Radeon HD 5870]");
}

TEST(PciIds, SubsystemAndClassLinesAreNotDevices) {
  // The subsystem line under 1002:6898 names 1002 0b00; it must not be taken for device 1002.
  auto names = LookupPciNames(kFakePciIds, 0x1002, 0x1002);
  EXPECT_EQ(names.vendor, "Advanced Micro Devices, Inc. [AMD/ATI]");
  EXPECT_EQ(names.device, std::nullopt);
  // The class section "C 03" with its "\t00" line is neither a vendor nor a device.
  EXPECT_EQ(LookupPciNames(kFakePciIds, 0x0c03, 0x0000).vendor, std::nullopt);
  // A device of another vendor is not found under this one.
  EXPECT_EQ(LookupPciNames(kFakePciIds, 0x8086, 0x06c0).device, std::nullopt);
}

// Lines with an id but no name are passed over, so the later named line wins. A trailing CR is
// stripped, and a blank or tab run after the id is skipped. A cut-off last line does not disturb
// the entries before it.
TEST(PciIds, ToleratesDamagedText) {
  const char* damaged =
      "10de\n"                  // vendor without a name
      "\t06c0\n"                // device without a name
      "10de  NVIDIA Corporation\r\n"
      "\t06c0\tGF100\r\n"
      "\t06c";                  // cut off
  auto names = LookupPciNames(damaged, 0x10de, 0x06c0);
  EXPECT_EQ(names.vendor, "NVIDIA Corporation");
  EXPECT_EQ(names.device, "GF100");
  // Empty text finds nothing, while a single vendor line without a newline is still read.
  EXPECT_EQ(LookupPciNames("", 0x10de, 0x06c0).vendor, std::nullopt);
  EXPECT_EQ(LookupPciNames("10de  NVIDIA", 0x10de, 0x06c0).vendor, "NVIDIA");
}

// Reads the system's real pci.ids and checks that the NVIDIA, AMD/ATI and Intel ids used above
// resolve there to names with the expected words.
TEST(PciIds, SystemListNamesTheVendorsTheRulesLookFor) {
  std::string ids;
  ASSERT_TRUE(sys::ReadWholeFile("/usr/share/misc/pci.ids", ids));
  auto nvidia = LookupPciNames(ids, 0x10de, 0x06c0);
  ASSERT_TRUE(nvidia.vendor && nvidia.device);
  EXPECT_NE(nvidia.vendor->find("NVIDIA"), std::string::npos);
  EXPECT_NE(nvidia.device->find("GTX 480"), std::string::npos);
  auto amd = LookupPciNames(ids, 0x1002, 0x6898);
  ASSERT_TRUE(amd.vendor);
  EXPECT_NE(amd.vendor->find("ATI"), std::string::npos);
  auto intel = LookupPciNames(ids, 0x8086, 0x0046);
  ASSERT_TRUE(intel.vendor);
  EXPECT_NE(intel.vendor->find("Intel"), std::string::npos);
}

}  // namespace
