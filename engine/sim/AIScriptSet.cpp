/*
 * Maps a type and objective to a script index, kNoScript for any out-of-range lookup.
 */
#include "sim/AIScriptSet.h"

uint32_t AIScriptSet::CommandFor(uint32_t type, uint32_t objective) const {
  if (type >= typeCount || objective >= kObjectives) return kNoScript;
  size_t at = static_cast<size_t>(type) * kObjectives + objective;
  return at < commandTable.size() ? commandTable[at] : kNoScript;
}
