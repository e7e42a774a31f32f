// The client's end of the engine link as bytes arrive: progress words (u16 little-endian;
// 0xFFFF loaded, 0 failed, else the fraction v / 65535 done), then the 60-byte key block.
// Words and the block are assembled from reads of any size.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

class EngineLinkReader {
 public:
  enum class Step { Progress, Keys, Done, Failed };
  static constexpr size_t kKeyBlockBytes = 60;

  // Takes bytes in order and returns how many it used: it stops at the end of the key block
  // and after a failure word. `progress` gets each fraction as its word completes.
  size_t Feed(std::span<const uint8_t> bytes, const std::function<void(float)>& progress);
  // The bytes the current step still misses (0 once done or failed).
  size_t Wanted() const;

  Step CurrentStep() const { return step_; }
  // Key p of player p, once done.
  const std::array<uint32_t, 15>& Keys() const { return keys_; }

 private:
  Step step_ = Step::Progress;
  std::array<uint8_t, 2> word_{};
  size_t wordBytes_ = 0;
  std::array<uint8_t, kKeyBlockBytes> block_{};
  size_t blockBytes_ = 0;
  std::array<uint32_t, 15> keys_{};
};
