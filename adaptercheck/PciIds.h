// Names of PCI devices from the system's pci.ids list, and the small hex texts that sysfs
// holds for each device (vendor, device, class).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace adaptercheck {

struct PciNames {
  std::optional<std::string> vendor;  // e.g. "NVIDIA Corporation"
  std::optional<std::string> device;  // e.g. "GF100 [GeForce GTX 480]"; only with a vendor
};

// Looks the ids up in the text of a pci.ids file. Vendor lines are four hex digits, then
// whitespace and the name; device lines are one tab, four hex digits, whitespace and the
// name. Everything else (comments, subsystem lines, the device-class section) is passed by.
PciNames LookupPciNames(std::string_view pciIds, uint16_t vendorId, uint16_t deviceId);

// The adapter's name as the checks see it: "vendor device" when both are listed, "vendor
// Device dddd" when only the vendor is (new devices of a known maker keep the maker's
// name), else "PCI vvvv:dddd".
std::string AdapterName(const PciNames& names, uint16_t vendorId, uint16_t deviceId);

// Parses a sysfs hex attribute such as "0x10de\n" or "0x030000\n": an optional "0x", one
// to `maxDigits` hex digits, then only whitespace. Nothing when the text is anything else.
std::optional<uint32_t> ParseSysfsHex(std::string_view text, unsigned maxDigits);

}  // namespace adaptercheck
