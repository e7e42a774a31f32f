// Writing a scenario's index (".tsc") and settings (".scn") files from the level editor.
// Both are written with the content writers the tools use and read back by the engine's
// readers. A name is absolute or, as the engine reads it, relative to the ".tsc"'s folder;
// it is stored relative to that folder, where the engine resolves it, so saving again keeps
// it unchanged.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ScenarioSettings.h"
#include "net/GameFilesDescription.h"

// The lobby seats of a scenario: its present player records. (What the engine sizes by is
// ScenarioSettings::PlayerCount, the last present record + 1.)
int CountScenarioPlayers(const ScenarioSettings& header);

// `name` (absolute, or relative to `folder`) as a path relative to `folder`; the
// absolute path when no relative path leads there.
std::string MakeRelativePath(const std::string& name, const std::string& folder);

// The bytes of the ".tsc" WriteTscFile writes at `path`, with the check values of the files
// in `known` (by slot; null for none) taken from the bytes given there instead of the disk:
// those files are written together with the ".tsc". Empty when a stored name would be
// longer than 255 bytes.
std::vector<uint8_t> TscFileBytes(const GameFilesDescription& signature, const std::string& path,
                                  const std::array<const std::vector<uint8_t>*, GameFilesDescription::kSlotCount>& known);

// Writes the ".tsc" at `path`: the six names relative to its folder, each with its check
// values computed now and the signature's third value. False (nothing written) when a
// stored name would be longer than 255 bytes or the file cannot be written. The write
// replaces the file at once or not at all.
bool WriteTscFile(const GameFilesDescription& signature, const std::string& path);

// The bytes WriteScnFile writes, and in `saved` the header as it leaves it; empty when a
// text does not fit its field.
std::vector<uint8_t> ScnFileBytes(const ScenarioSettings& header, const std::string& folder, ScenarioSettings& saved);

// Raises the header's revision by one, makes files A and B relative to `folder` (the
// ".tsc"'s folder) in the header, and writes the ".scn" at `path`. False when a text does
// not fit its field or the file cannot be written; the header is then unchanged.
bool WriteScnFile(ScenarioSettings& header, const std::string& folder, const std::string& path);
