/*
 * Each call builds a fresh Crypto++ CBC object, keys it through SetKey, and pumps the whole input
 * through a filter chain whose filters belong to the StringSource that creates them. Any Crypto++
 * exception, whether for a bad key size, a short IV, or bad hex or padding, is caught in Encrypt
 * or Decrypt.
 */
#include "crypt-helper/aes.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include "logging/logging.h"

namespace {

// Reads the string's characters as bytes without copying them.
const CryptoPP::byte* Bytes(const std::string& text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

// Shorter IV texts are refused rather than read past their end.
template <typename Mode>
void SetKey(Mode& mode, const std::string& key, const std::string& iv) {
  if (iv.size() < CryptoPP::AES::BLOCKSIZE) {
    throw CryptoPP::InvalidArgument("IV text is shorter than 16 bytes");
  }
  // The key's full length goes to Crypto++, which throws for other sizes; only the IV's first 16
  // bytes are used.
  mode.SetKeyWithIV(Bytes(key), key.size(), Bytes(iv), CryptoPP::AES::BLOCKSIZE);
}

}  // namespace

std::string Encrypt(const std::string& plain, const std::string& key, const std::string& iv) {
  try {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
    SetKey(encryption, key, iv);
    std::string hex;
    // The plain text is padded and encrypted, then hex-encoded in lower case (the false argument)
    // into hex.
    CryptoPP::StringSource source(
        plain, true,
        new CryptoPP::StreamTransformationFilter(encryption,
                                                 new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false),
                                                 CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    return hex;
  } catch (const CryptoPP::Exception& error) {
    LOG_ERROR("failed to encrypt. error={}", error.what());
    return {};
  }
}

std::string Decrypt(const std::string& hex, const std::string& key, const std::string& iv) {
  try {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
    SetKey(decryption, key, iv);
    std::string plain;
    // The hex text is decoded before decryption. A wrong key or bad padding throws and yields an
    // empty result.
    CryptoPP::StringSource source(
        hex, true,
        new CryptoPP::HexDecoder(new CryptoPP::StreamTransformationFilter(
            decryption, new CryptoPP::StringSink(plain), CryptoPP::StreamTransformationFilter::PKCS_PADDING)));
    return plain;
  } catch (const CryptoPP::Exception& error) {
    LOG_ERROR("failed to decrypt. error={}", error.what());
    return {};
  }
}
