/*
 * Computes SHA-256 through Crypto++. Update feeds bytes into a hash held in a State behind a
 * pointer, HexDigest finishes it and returns lowercase hex, and Sha256Hex does both for one
 * buffer. Crypto++ errors come out as std::runtime_error.
 */
#include "crypt-helper/sha256.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <stdexcept>

// Keeps the Crypto++ hash out of the header; the destructor is defaulted in this file, where State
// is complete, as unique_ptr needs.
struct Sha256::State {
  CryptoPP::SHA256 hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  try {
    state_->hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  } catch (const CryptoPP::Exception& error) {
    throw std::runtime_error(error.what());
  }
}

std::string Sha256::HexDigest() {
  try {
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    // Final also restarts the hash, so the next Update begins a new message, as the piecewise test
    // relies on.
    state_->hash.Final(digest);
    std::string text;
    // No attached sink and lowercase output: the 32-byte digest is read back from the encoder as
    // 64 hex digits.
    CryptoPP::HexEncoder encoder(nullptr, false);
    encoder.Put(digest, sizeof(digest));
    encoder.MessageEnd();
    text.resize(encoder.MaxRetrievable());
    encoder.Get(reinterpret_cast<CryptoPP::byte*>(text.data()), text.size());
    return text;
  } catch (const CryptoPP::Exception& error) {
    throw std::runtime_error(error.what());
  }
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}
