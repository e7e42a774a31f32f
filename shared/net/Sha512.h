// SHA-512 as published (FIPS 180-4): the password proof of the join handshake and the
// web-service login hash.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using Sha512Hash = std::array<uint8_t, 64>;

class Sha512 {
 public:
  Sha512() { Init(); }

  void Init();
  void Update(const void* data, size_t length);
  void Update(std::span<const uint8_t> bytes) { Update(bytes.data(), bytes.size()); }
  // Pads, writes the big-endian digest and leaves the object to be Init-ed again.
  void Final(Sha512Hash& digest);
  // Compresses `blocks` consecutive 128-byte blocks into the hash state.
  void Transform(const uint8_t* data, size_t blocks);

 private:
  uint64_t processed_ = 0;  // bytes already compressed (whole blocks)
  uint32_t pending_ = 0;    // bytes waiting in block_ (0 to 127)
  std::array<uint8_t, 256> block_{};
  std::array<uint64_t, 8> state_{};
};

void Sha512Digest(const void* data, size_t length, Sha512Hash& digest);
Sha512Hash Sha512Digest(std::span<const uint8_t> bytes);
