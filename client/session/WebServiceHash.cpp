// MD5 as RFC 1321 gives it, and the portable hash built on it.
#include "session/WebServiceHash.h"

#include <cstring>

namespace {

// Left rotation; `n` comes from kShift and stays within 4 to 23, so neither shift reaches 32.
constexpr uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The per-step additive constants, indexed by step `i` from 0 to 63.
constexpr std::array<uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Four rotation amounts per round, picked by round * 4 + i % 4.
constexpr std::array<int, 16> kShift = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// A 6-bit value indexes this string. CryptJob also reads the position of the fourth setting
// character here as the log2 of the round count: '9' is index 11, giving 2048 rounds.
constexpr std::string_view kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

// `length_` counts bytes fed in since the last Init.
void Md5::Init() {
  state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  length_ = 0;
}

// The block is read as 16 little-endian words. Each of the 64 steps uses its round's function and
// word order `g`, then rotates a, b, c, d. The results add onto the state at the end.
void Md5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    const int round = i / 16;
    if (round == 0) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = b + Rotate(a + f + kSine[i] + x[g], kShift[round * 4 + i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // `used` is the number of bytes left in `buffer_` from earlier calls. `length_` grows before the
  // loop, so Final sees the full count. Each filled 64-byte buffer is transformed at once.
  size_t used = length_ % 64;
  length_ += length;
  while (length > 0) {
    const size_t take = std::min(length, 64 - used);
    std::memcpy(buffer_.data() + used, bytes, take);
    used += take;
    bytes += take;
    length -= take;
    if (used == 64) {
      Transform(buffer_.data());
      used = 0;
    }
  }
}

void Md5::Final(Md5Hash& digest) {
  // The bit count is taken before padding changes `length_`. For a 3-byte message, 0x80 goes at
  // offset 3, zeros fill up to 56, and the 8 size bytes end the block at 64. That last Update runs
  // the final Transform.
  const uint64_t bits = length_ * 8;
  const uint8_t one = 0x80;
  Update(&one, 1);
  const uint8_t zero = 0;
  while (length_ % 64 != 56) Update(&zero, 1);
  uint8_t size[8];
  for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(size, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) digest[i * 4 + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  // The reset lets one Md5 object be reused; CryptJob::Step relies on this and hashes every round
  // with the same object.
  Init();
}

Md5Hash Md5OfString(std::string_view text) {
  Md5 md5;
  md5.Update(text.data(), text.size());
  Md5Hash digest;
  md5.Final(digest);
  return digest;
}

namespace PortableHash {

// The low 6 bits come out first; three bytes give four characters, a trailing single byte two, and
// a trailing pair three. A 16-byte digest gives 5 × 4 + 2 = 22 characters.
std::string Encode64(const uint8_t* bytes, size_t count) {
  std::string out;
  size_t i = 0;
  while (i < count) {
    uint32_t value = bytes[i++];
    out += kAlphabet[value & 0x3f];
    if (i < count) value |= uint32_t(bytes[i]) << 8;
    out += kAlphabet[(value >> 6) & 0x3f];
    if (i++ >= count) break;
    if (i < count) value |= uint32_t(bytes[i]) << 16;
    out += kAlphabet[(value >> 12) & 0x3f];
    if (i++ >= count) break;
    out += kAlphabet[(value >> 18) & 0x3f];
  }
  return out;
}

// "*" stays the result for a rejected setting. In that case `remaining_` stays 0, so Step returns
// true at once. Characters 4 to 11 are the salt, and the first hash is MD5 of salt then password.
CryptJob::CryptJob(std::string_view password, std::string_view setting) : password_(password), setting_(setting) {
  result_ = "*";
  if (setting_.size() < 12 || setting_.compare(0, 3, "$H$") != 0) return;
  const size_t count = kAlphabet.find(setting_[3]);
  if (count == std::string_view::npos || count < 7 || count > 30) return;
  const std::string salt = setting_.substr(4, 8);
  if (salt.find('\0') != std::string::npos) return;
  hash_ = Md5OfString(salt + password_);
  remaining_ = uint64_t{1} << count;
}

// The block is built once, with the password after 16 bytes. Each round overwrites only the first
// 16 bytes with the last digest. At most `rounds` rounds run per call, so the work can be spread
// over frames.
bool CryptJob::Step(uint64_t rounds) {
  if (remaining_ == 0) return true;
  std::string block(16 + password_.size(), '\0');
  std::memcpy(block.data() + 16, password_.data(), password_.size());
  Md5 md5;
  while (remaining_ > 0 && rounds > 0) {
    std::memcpy(block.data(), hash_.data(), 16);
    md5.Update(block.data(), block.size());
    md5.Final(hash_);
    --remaining_;
    --rounds;
  }
  if (remaining_ == 0) Finish();
  return remaining_ == 0;
}

// The first 12 setting characters plus 22 encoded characters make a 34-character result.
void CryptJob::Finish() { result_ = setting_.substr(0, 12) + Encode64(hash_.data(), hash_.size()); }

// Runs every round before returning, in steps of 2^20, so the caller waits for the whole hash.
std::string Crypt(std::string_view password, std::string_view setting) {
  CryptJob job(password, setting);
  while (!job.Step(uint64_t{1} << 20)) {
  }
  return job.Result();
}

}  // namespace PortableHash
