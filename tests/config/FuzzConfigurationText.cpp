// Loads configuration text from arbitrary bytes, reads keys of every type from it, and checks
// that what a save writes reads back to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/Configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Configuration table;
  table.LoadText(text);

  std::string saved = table.SaveText();
  Configuration reloaded;
  reloaded.LoadText(saved);
  if (reloaded.SaveText() != saved) std::abort();
  // Every setting survives a save, in its order, with its value.
  size_t next = 0;
  for (const ConfigEntry& entry : table.Entries()) {
    if (!entry.key) continue;
    while (next < reloaded.Entries().size() && !reloaded.Entries()[next].key) ++next;
    if (next == reloaded.Entries().size()) std::abort();
    const ConfigEntry& back = reloaded.Entries()[next++];
    if (back.key != entry.key || back.value != entry.value) std::abort();
  }

  // The typed reads on a table without a file (saves fail quietly).
  (void)table.GetInt("DisplayXResolution", 0);
  (void)table.GetFloat("Gamma", 1.0f);
  (void)config_numbers::SecondsToMs(table.GetFloat("UnitMessageDisplayTime", 10.0f));
  (void)table.GetString("CustomSkinFile");
  (void)table.FindN("Display", 7);
  for (const ConfigEntry& entry : table.Entries()) {
    (void)config_numbers::ParseInt(entry.value);
    (void)config_numbers::ParseDouble(entry.value);
  }
  return 0;
}
