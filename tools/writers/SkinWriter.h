// The skin file writer: a SkinFile value to the bytes the client reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/SkinFile.h"

namespace content {

// False with a text when a count or size does not fit its field (a 255-byte text, a u16 count).
bool WriteSkinFile(const SkinFile& skin, std::vector<uint8_t>& out, std::string& error);

}  // namespace content
