#include "PciIds.h"

#include <cstdio>

namespace adaptercheck {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads "hhhh<blank>name" at the start of `line`: the id and the name after the blanks.
// Nothing when the four digits or the blank are missing, or the name is empty.
bool ReadIdAndName(std::string_view line, uint16_t& id, std::string_view& name) {
  if (line.size() < 5) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    int digit = HexValue(line[i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (line[4] != ' ' && line[4] != '\t') return false;
  std::string_view rest = line.substr(5);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  rest = TrimRight(rest);
  if (rest.empty()) return false;
  id = static_cast<uint16_t>(value);
  name = rest;
  return true;
}

}  // namespace

PciNames LookupPciNames(std::string_view pciIds, uint16_t vendorId, uint16_t deviceId) {
  PciNames names;
  bool inVendor = false;  // the lines under the wanted vendor are being read
  size_t start = 0;
  while (start < pciIds.size()) {
    size_t end = pciIds.find('\n', start);
    if (end == std::string_view::npos) end = pciIds.size();
    std::string_view line = pciIds.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;

    uint16_t id = 0;
    std::string_view name;
    if (line[0] != '\t') {
      // A top-level line ends the previous vendor's block, whatever it is.
      if (inVendor) break;
      if (ReadIdAndName(line, id, name) && id == vendorId) {
        names.vendor = std::string(name);
        inVendor = true;
      }
      continue;
    }
    if (!inVendor) continue;
    // One tab: a device of this vendor; two tabs: a subsystem line, not wanted.
    if (line.size() > 1 && line[1] != '\t' && ReadIdAndName(line.substr(1), id, name) &&
        id == deviceId) {
      names.device = std::string(name);
      break;
    }
  }
  return names;
}

std::string AdapterName(const PciNames& names, uint16_t vendorId, uint16_t deviceId) {
  char ids[32];
  if (names.vendor && names.device) return *names.vendor + " " + *names.device;
  if (names.vendor) {
    std::snprintf(ids, sizeof ids, " Device %04x", deviceId);
    return *names.vendor + ids;
  }
  std::snprintf(ids, sizeof ids, "PCI %04x:%04x", vendorId, deviceId);
  return ids;
}

std::optional<uint32_t> ParseSysfsHex(std::string_view text, unsigned maxDigits) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  text = TrimRight(text);
  if (text.empty() || text.size() > maxDigits || maxDigits > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace adaptercheck
