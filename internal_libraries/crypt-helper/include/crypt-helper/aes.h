#pragma once
// AES-CBC with PKCS#7 padding, cipher text carried as lower-case hexadecimal. The key's length
// (16, 24 or 32 bytes) chooses AES-128, -192 or -256; the IV is the first 16 bytes of its text.
// Cipher errors are logged and give an empty result.
#include <string>

std::string Encrypt(const std::string& plain, const std::string& key, const std::string& iv);

// Hex digits of either case; other characters are skipped and a final unpaired digit dropped.
std::string Decrypt(const std::string& hex, const std::string& key, const std::string& iv);
