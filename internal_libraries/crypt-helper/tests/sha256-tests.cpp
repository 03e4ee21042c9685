#include <gtest/gtest.h>

#include <string>

#include "crypt-helper/sha256.h"

namespace {

// The standard's own examples, and bytes a text function would cut at the zero.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(Sha256Hex(std::string("a\0b", 3)), Sha256Hex("a"));
}

// Pieces of any size, across the 64-byte blocks of the hash, give the digest of the whole; the
// digest starts the hash again.
TEST(Sha256, InPiecesAsWhole) {
  std::string whole;
  for (int i = 0; i < 1000; ++i) whole += static_cast<char>(i * 7);
  Sha256 hash;
  for (std::size_t at = 0, piece = 1; at < whole.size(); at += piece, piece = piece * 3 % 97 + 1) {
    hash.Update(std::string_view(whole).substr(at, piece));
  }
  EXPECT_EQ(hash.HexDigest(), Sha256Hex(whole));
  hash.Update("ab");
  hash.Update("c");
  EXPECT_EQ(hash.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
