/*
 * Encodes and decodes through Crypto++ filter chains owned by their StringSource, so no filter is
 * freed by hand.
 */
#include "crypt-helper/base64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <stdexcept>

std::string Base64Encode(std::string_view bytes) {
  try {
    std::string text;
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
  } catch (const CryptoPP::Exception& error) {
    // The Crypto++ exception is rethrown as std::runtime_error, so callers need not include
    // Crypto++.
    throw std::runtime_error(error.what());
  }
}

std::string Base64Decode(std::string_view text) {
  try {
    std::string bytes;
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(), true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return bytes;
  } catch (const CryptoPP::Exception& error) {
    throw std::runtime_error(error.what());
  }
}
