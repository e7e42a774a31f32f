// SHA-512 compression, padding and digest output.
#include "net/Sha512.h"

#include <algorithm>
#include <cstring>

namespace {

// Eighty 64-bit constants, read only by Transform, which adds entry t into t1 during round t.
constexpr uint64_t kRound[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

// Callers pass n from 1 to 61, so both shift counts stay between 1 and 63.
constexpr uint64_t Rotr(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// Reads eight bytes with the most significant first, so the bytes 01 02 ... 08 give
// 0x0102030405060708.
uint64_t LoadBig64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// Reverses LoadBig64 by filling from the last byte backward and shifting v down 8 bits at each
// step, so p[0] ends up holding the top byte.
void StoreBig64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace

// The constructor and Final both call this, so an object can hash a new message straight after
// Final without further setup.
void Sha512::Init() {
  state_ = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
            0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
            0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
  processed_ = 0;
  pending_ = 0;
}

// Each block starts from the state_ left by the block before it, so the blocks must arrive in
// message order.
void Sha512::Transform(const uint8_t* data, size_t blocks) {
  uint64_t w[80];
  for (; blocks > 0; --blocks, data += 128) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBig64(data + 8 * t);
    // Each of the remaining 64 schedule words mixes four earlier words, at distances 2, 7, 15 and
    // 16 back.
    for (int t = 16; t < 80; ++t) {
      uint64_t s0 = Rotr(w[t - 15], 1) ^ Rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
      uint64_t s1 = Rotr(w[t - 2], 19) ^ Rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint64_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint64_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int t = 0; t < 80; ++t) {
      uint64_t t1 = h + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
      uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
  }
}

// processed_ grows only by whole 128-byte blocks, and pending_ is below 128 whenever this returns.
void Sha512::Update(const void* data, size_t length) {
  const auto* in = static_cast<const uint8_t*>(data);
  if (length == 0) return;
  // Fills the partial block first. For example, with pending_ at 100 and length at 50, 28 bytes
  // complete and compress the block, and the 22 bytes left go on below.
  if (pending_ > 0) {
    size_t take = std::min<size_t>(128 - pending_, length);
    std::memcpy(block_.data() + pending_, in, take);
    pending_ += static_cast<uint32_t>(take);
    in += take;
    length -= take;
    // The input ran out before the block was full, so the partial block waits in block_ for more
    // input.
    if (pending_ < 128) return;
    Transform(block_.data(), 1);
    processed_ += 128;
    pending_ = 0;
  }
  // Whole blocks are compressed directly from the caller's memory without copying them into
  // block_.
  size_t whole = length / 128;
  if (whole > 0) {
    Transform(in, whole);
    processed_ += whole * 128;
    in += whole * 128;
    length -= whole * 128;
  }
  // pending_ is zero at this point, so the tail of fewer than 128 bytes starts at block_[0].
  std::memcpy(block_.data(), in, length);
  pending_ = static_cast<uint32_t>(length);
}

void Sha512::Final(Sha512Hash& digest) {
  // The byte count is kept in 64 bits, so the length field is exact for any input below
  // 2^61 bytes; the upper eight bytes of the 128-bit field stay zero.
  uint64_t bits = (processed_ + pending_) * 8;
  // The 0x80 marker and the 16-byte length must fit after the pending bytes. With 111 pending
  // bytes, 111+1+16 = 128 fits in one block. With 112 they need a second block, which block_'s 256
  // bytes make room for.
  size_t blocks = pending_ < 112 ? 1 : 2;
  block_[pending_] = 0x80;
  // Zeroes everything up to the end of the last block, including the upper half of the length
  // field.
  std::memset(block_.data() + pending_ + 1, 0, blocks * 128 - pending_ - 1);
  StoreBig64(block_.data() + blocks * 128 - 8, bits);
  Transform(block_.data(), blocks);
  for (int i = 0; i < 8; ++i) StoreBig64(digest.data() + 8 * i, state_[i]);
  // Clears the state and counters so that the next Update starts a new message.
  Init();
}

void Sha512Digest(const void* data, size_t length, Sha512Hash& digest) {
  Sha512 hash;
  hash.Update(data, length);
  hash.Final(digest);
}

Sha512Hash Sha512Digest(std::span<const uint8_t> bytes) {
  Sha512Hash digest;
  Sha512Digest(bytes.data(), bytes.size(), digest);
  return digest;
}
