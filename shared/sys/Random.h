// Cryptographic random bytes from the kernel, for challenges, player keys, seeds and noise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sys {

// Fills `size` bytes; loops over short reads and interruptions. False only when the
// kernel refuses outright, in which case the buffer content is unspecified.
bool RandomBytes(void* buffer, size_t size);

// One random 32-bit value; fatal when the kernel has no random source.
uint32_t RandomU32();

}  // namespace sys
