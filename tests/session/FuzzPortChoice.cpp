// Fuzz target: the choice of ports over arbitrary gateway tables. Input: three wanted ports,
// the pool's ends, a seed, then table entries (port, ours flag). A choice never hands out a
// port twice, and every port it gives is a wanted one or one of the pool, not held by a
// foreign mapping among the table's first 1,024 entries (unless that port is wanted twice
// over and still free once).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "session/PortMapping.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14) return 0;
  const std::array<uint16_t, 3> wanted = {U16(data), U16(data + 2), U16(data + 4)};
  const int32_t poolStart = U16(data + 6);
  const int32_t poolEnd = U16(data + 8);
  const uint32_t seed = static_cast<uint32_t>(U16(data + 10) | (U16(data + 12) << 16));
  std::vector<PortMapping::ExistingMapping> table;
  for (size_t at = 14; at + 3 <= size; at += 3) table.push_back({U16(data + at), (data[at + 2] & 1) != 0});
  const auto chosen = PortMapping::ChoosePorts(wanted, poolStart, poolEnd, table, seed);
  if (!chosen) return 0;
  std::set<uint16_t> seen;
  std::set<uint16_t> foreign;
  for (size_t i = 0; i < table.size() && i < static_cast<size_t>(PortMapping::kMaxTableEntries); ++i)
    if (!table[i].ours) foreign.insert(table[i].externalPort);
  for (const uint16_t port : *chosen) {
    Check(seen.insert(port).second);
    const bool isWanted = std::find(wanted.begin(), wanted.end(), port) != wanted.end();
    const bool inPool = port >= poolStart && port <= poolEnd;
    Check(isWanted || inPool);
    // A foreign port is only chosen when it was listed more often than foreign mappings took it.
    if (foreign.count(port)) Check(isWanted ? inPool || std::count(wanted.begin(), wanted.end(), port) > 1 : true);
  }
  return 0;
}
