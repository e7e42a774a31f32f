// The table of a saved state that names the scenario's files: the opened file's name and the
// six file entries, each a counted name with three check values.
#pragma once
#include <string_view>

#include "net/GameFilesDescription.h"

class ByteReader;

// Reads the table into `description`, whose path becomes `fileName` (at most 255 bytes).
// Layout: a u32 (not used), then six entries of a u8 length n, n name bytes and three u32.
// False, leaving the description as it was, when the table is cut short.
bool ReadPlayerTable(GameFilesDescription& description, std::string_view fileName, ByteReader& in);
