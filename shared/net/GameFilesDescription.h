// The description of a game's files that a joining client must share with the server:
// the opened file's path and six file entries, each a name with three check values.
#pragma once
#include <array>
#include <cstdint>
#include <string>

class ByteReader;
class ByteWriter;

struct GameFilesDescription {
  // File slots in their fixed order.
  enum Slot { MapFile = 0, TileSet = 1, ObjectClassFile = 2, ObjectLayoutFile = 3, AIScriptFile = 4, ScenarioSettingsFile = 5 };
  static constexpr int kSlotCount = 6;
  static constexpr size_t kTextWidth = 256;
  // On the wire: path, six names (256-byte fields each), then three arrays of six u32.
  static constexpr size_t kWireSize = kTextWidth + kSlotCount * kTextWidth + 3 * kSlotCount * 4;

  struct Entry {
    std::string name;
    std::array<uint32_t, 3> check{};
    bool operator==(const Entry&) const = default;
  };

  std::string path;
  std::array<Entry, kSlotCount> entries{};

  bool operator==(const GameFilesDescription&) const = default;

  // The 1864-byte block of a Join message. Texts longer than 255 bytes are cut.
  void WriteWire(ByteWriter& out) const;
  // False (and the reader failed) when fewer than 1864 bytes remain.
  bool ReadWire(ByteReader& in);
};
