// The one 15-bit pseudo-random generator of the system, used wherever a C library `rand`
// would be called: state = state * 214013 + 2531011, value = bits 16 to 30 of the state.
// The same sequence on every platform, unlike the C library's.
#pragma once
#include <cstdint>

namespace sys {

// The next state of the generator.
constexpr uint32_t Rand15Step(uint32_t state) { return state * 214013u + 2531011u; }
// The 15-bit value (0..32767) a state gives.
constexpr int32_t Rand15Value(uint32_t state) { return static_cast<int32_t>((state >> 16) & 32767u); }

class Rand15 {
 public:
  explicit Rand15(uint32_t seed = 1) : state_(seed) {}
  // Steps the state and returns its value.
  int32_t Next() {
    state_ = Rand15Step(state_);
    return Rand15Value(state_);
  }
  uint32_t State() const { return state_; }

 private:
  uint32_t state_;
};

}  // namespace sys
