// Join payload reader and writer, and the password proof.
#include "net/JoinRequest.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"

void JoinRequest::Write(ByteWriter& out) const {
  out.U32(version).U32(playerNumber).U32(playerKey).FixedText(name, kNameWidth);
  // The wire carries no flag for the proof, so the reader must be told withPassword to find the
  // description at the right offset.
  if (proof) out.Raw(*proof);
  description.WriteWire(out);
  out.Raw(token);
}

bool JoinRequest::Read(ByteReader& in, bool withPassword) {
  if (!in.Has(PayloadSize(withPassword))) return false;
  version = in.U32();
  playerNumber = in.U32();
  playerKey = in.U32();
  // Cut to 63 characters, whatever the 64-byte field held.
  name = in.FixedText(kNameWidth).substr(0, kNameWidth - 1);
  // Cleared so that a reused request read without a password keeps no earlier proof.
  proof.reset();
  if (withPassword) {
    Sha512Hash given;
    in.Bytes(given.data(), given.size());
    proof = given;
  }
  // The whole payload size was checked above, so a failure shows only through in.Ok().
  description.ReadWire(in);
  in.Bytes(token.data(), token.size());
  return in.Ok();
}

Sha512Hash PasswordProof(std::string_view password, const Challenge& challenge) {
  Sha512 hash;
  // The password comes before the challenge, and the server must hash in the same order.
  hash.Update(password.data(), password.size());
  hash.Update(challenge.data(), challenge.size());
  Sha512Hash proof;
  hash.Final(proof);
  return proof;
}
