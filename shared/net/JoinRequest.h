// The payload of a Join (kind 3) and a JoinWithPassword (kind 4), and the password proof.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/GameFilesDescription.h"
#include "net/Sha512.h"

using RejoinToken = std::array<uint8_t, 112>;
using Challenge = std::array<uint8_t, 64>;

struct JoinRequest {
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kNameWidth = 64;
  // Payload sizes: 2052 for a Join, 2116 for a JoinWithPassword.
  static constexpr size_t PayloadSize(bool withPassword) {
    return 12 + kNameWidth + (withPassword ? 64 : 0) + GameFilesDescription::kWireSize + RejoinToken{}.size();
  }

  uint32_t version = kVersion;
  uint32_t playerNumber = 0;
  uint32_t playerKey = 0;
  std::string name;                  // at most 63 characters on the wire
  std::optional<Sha512Hash> proof;   // present in a JoinWithPassword
  GameFilesDescription description;
  RejoinToken token{};

  void Write(ByteWriter& out) const;
  // False when the payload is shorter than the full size of its kind.
  bool Read(ByteReader& in, bool withPassword);
};

// SHA-512 of the password's characters followed by the connection's challenge.
Sha512Hash PasswordProof(std::string_view password, const Challenge& challenge);
