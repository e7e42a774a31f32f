// The scenario entry file (".tsc", magic "CTSC"): the six file names of a scenario, each
// with its three check values, read into the game's GameFilesDescription. A saved state
// begins with the same fields under its own magic.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "net/GameFilesDescription.h"

class ByteReader;

inline constexpr char kScenarioEntryMagic[] = "CTSC";  // stored with its zero byte: 5 bytes

// Reads the u32 version and the six entries that follow a 5-byte magic. `path` becomes
// the description's path. On failure `out` is unchanged and `error` says why.
bool ReadGameFilesEntries(ByteReader& in, const std::string& path, GameFilesDescription& out, std::string& error);

// A whole ".tsc" image: the magic "CTSC" and a zero byte, then the entries.
bool ReadScenarioEntryFile(std::span<const uint8_t> bytes, const std::string& path, GameFilesDescription& out,
                           std::string& error);
bool LoadScenarioEntryFile(const std::string& path, GameFilesDescription& out, std::string& error);
