// Fuzzes the pci.ids lookup and the sysfs hex parsing. The first four bytes pick the
// vendor and device ids; the rest is the list's text (and, whole, a sysfs attribute).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PciIds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  for (unsigned digits = 1; digits <= 8; ++digits) adaptercheck::ParseSysfsHex(all, digits);
  if (size < 4) return 0;
  auto vendor = static_cast<uint16_t>(data[0] | data[1] << 8);
  auto device = static_cast<uint16_t>(data[2] | data[3] << 8);
  auto names = adaptercheck::LookupPciNames(all.substr(4), vendor, device);
  std::string name = adaptercheck::AdapterName(names, vendor, device);
  if (name.empty()) __builtin_trap();
  return 0;
}
