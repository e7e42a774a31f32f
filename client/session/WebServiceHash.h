// MD5 (RFC 1321) and the portable password hash the game-list service's login uses:
// "$H$" settings, 2^n MD5 rounds over salt and password, a 22-character encoding.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Md5Hash = std::array<uint8_t, 16>;

class Md5 {
 public:
  Md5() { Init(); }
  void Init();
  void Update(const void* data, size_t length);
  // Pads, writes the digest and leaves the object to be Init-ed again.
  void Final(Md5Hash& digest);
  // Compresses one 64-byte block into the state.
  void Transform(const uint8_t* block);

 private:
  std::array<uint32_t, 4> state_{};
  uint64_t length_ = 0;  // bytes taken in
  std::array<uint8_t, 64> buffer_{};
};

Md5Hash Md5OfString(std::string_view text);

namespace PortableHash {

// 6-bit groups of `bytes`, low bits first, in the hash's alphabet.
std::string Encode64(const uint8_t* bytes, size_t count);

// The whole hash at once ("*" for a setting that is not "$H$", a count outside 7..30 or
// a salt shorter than 8 characters).
std::string Crypt(std::string_view password, std::string_view setting);

// The same in slices, so that 2^30 rounds never stall a frame.
class CryptJob {
 public:
  CryptJob(std::string_view password, std::string_view setting);
  // Runs at most `rounds` rounds; true once the result is ready.
  bool Step(uint64_t rounds);
  bool Done() const { return remaining_ == 0; }
  // The result once Done ("*" for a refused setting).
  const std::string& Result() const { return result_; }

 private:
  void Finish();

  std::string password_;
  std::string setting_;
  Md5Hash hash_{};
  uint64_t remaining_ = 0;
  std::string result_;
};

}  // namespace PortableHash
