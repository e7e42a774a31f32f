// The keys the fake engine hands out: distinct in every byte, so an assembly out of order shows.
#pragma once
#include <cstdint>

inline uint32_t FakeEngineKey(uint32_t player) { return 0x10203040u + player * 0x01010101u; }
