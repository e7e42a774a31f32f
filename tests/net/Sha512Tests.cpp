// SHA-512 against published digests, for every padding case and every way of splitting.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "net/Sha512.h"

namespace {

// One test case: the input length fed to Input and the lowercase hex digest expected for it.
// Lengths 111 and 112 fall on either side of the point where SHA-512's 1-byte pad marker and
// 16-byte length field still fit in one 128-byte block, and 127, 128, 129, 239 and 240 sit near
// block edges.
struct Vector {
  size_t length;
  const char* hex;
};

// Digests as sha512sum prints them. Length 3 is "abc"; the others hold byte i = i*131+7.
const Vector kVectors[] = {
    {0, "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {3, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {111, "ca42f829cbc9e2c24e0cdcf754d6cc5794c6e7a7467b37d88706d1e7d8a8ed17e49c0485cb4423d43970135539ec7acaeeaeac1bf275757fa2b946532fd1a557"},
    {112, "ff7d52fc3a61de5265b1f12a31ddaf4d7b1d810512d9ff05a1749e9af2b6e154aca9df6f38f74d1fe9e9a17e2751c28e0a9f22a0cff74af4a11551da33c04384"},
    {127, "d1b18bf347c967bf6b44ccbed5afa82c532c3c67b12300fdb7c92c00ad046ecdbb073335d1d765884712c3c9d9a097bbd6b52ae3bf57f4a69886db984df980ff"},
    {128, "f225e70ebaf47c24482148ef1610c2eafaf640fbee9f860c0f883b79a72e764f3a788f69ce19b09aaa2b38eba4c0631f4ea86b0a8c01c623e9c8966d8bffe956"},
    {129, "b54f0317be5b89da560cacd77a26276f4b38a630cde21f1dcfa6762fed691aa2b9758c7a429696996e7b6c35ebbc6888b833a92a399e285759a20332e12c0e12"},
    {239, "dccfdd5bf11ad724331f20c88ad76b5f9f5a5984951beb1a0924239ceb4bae99ced414a3fe56c7021260be6b8749f44bc5345349c169133f87543c94d8574540"},
    {240, "ea73a27e0dd47d8448e78a57613cb53954b401c7dc06b93c4cad9c42c9356a1361376adb87095d73c4bd82cecf364244b96b75d8d16d2a0c8c57b1e29b99c807"},
    {1000, "7881dc60b1a8061810f37f35e9b90cd7725a42f8bbdd7eb516dba2563b4b1d89a2f92967fb721d93a72df061f52a038b6e62473161cd132b3390101909c58b2e"},
};

// Builds the input for a length: "abc" for 3, otherwise bytes truncated to 8 bits, e.g. i = 2
// gives 2*131+7 = 269, stored as 13.
std::vector<uint8_t> Input(size_t length) {
  if (length == 3) return {'a', 'b', 'c'};
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

// Formats the digest as lowercase two-digit hex so it compares directly with the table. The 3-byte
// buffer holds two digits plus the terminator.
std::string Hex(const Sha512Hash& digest) {
  std::string text;
  char pair[3];
  for (uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

class Sha512Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha512Vectors, OneCallMatchesPublishedDigest) {
  EXPECT_EQ(Hex(Sha512Digest(Input(GetParam().length))), GetParam().hex);
}

// Cuts run from 0 through size inclusive, so an empty first or last Update is covered; length 0
// yields a single cut with two empty updates.
TEST_P(Sha512Vectors, EveryTwoWaySplitMatches) {
  std::vector<uint8_t> data = Input(GetParam().length);
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    Sha512 hash;
    hash.Update(data.data(), cut);
    hash.Update(data.data() + cut, data.size() - cut);
    Sha512Hash digest;
    hash.Final(digest);
    ASSERT_EQ(Hex(digest), GetParam().hex) << "cut at " << cut;
  }
}

// Seeding with the length makes each vector's pieces repeatable. Pieces range from 0 to 299 bytes,
// so zero-length updates also occur.
TEST_P(Sha512Vectors, RandomPiecesMatch) {
  std::vector<uint8_t> data = Input(GetParam().length);
  std::mt19937 random(static_cast<unsigned>(GetParam().length));
  for (int round = 0; round < 50; ++round) {
    Sha512 hash;
    size_t at = 0;
    while (at < data.size()) {
      size_t piece = std::min(data.size() - at, static_cast<size_t>(random() % 300));
      hash.Update(data.data() + at, piece);
      at += piece;
    }
    Sha512Hash digest;
    hash.Final(digest);
    ASSERT_EQ(Hex(digest), GetParam().hex);
  }
}

// Names each case after its length, e.g. "Bytes128"; every length in the table is distinct, so the
// names are unique.
INSTANTIATE_TEST_SUITE_P(Lengths, Sha512Vectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.length); });

// Expects Final to leave the object ready for a fresh message, so hashing "abc" again gives the
// same digest, checked against the length-3 vector.
TEST(Sha512, ObjectIsReusableAfterFinal) {
  Sha512 hash;
  Sha512Hash first, second;
  hash.Update("abc", 3);
  hash.Final(first);
  hash.Update("abc", 3);
  hash.Final(second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Hex(first), kVectors[1].hex);
}

}  // namespace
