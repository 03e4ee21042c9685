#include "crypt-helper/sha256.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <stdexcept>

std::string Sha256Hex(std::string_view bytes) {
  try {
    std::string text;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource source(
        reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
        new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(text), false)));
    return text;
  } catch (const CryptoPP::Exception& error) {
    throw std::runtime_error(error.what());
  }
}
