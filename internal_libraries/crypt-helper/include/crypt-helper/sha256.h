#pragma once
// SHA-256 of a byte string, as 64 lower-case hexadecimal digits. Errors of the cipher library
// become std::runtime_error.
#include <memory>
#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view bytes);

// The same over bytes given in pieces, so that a file of any size is hashed block by block.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given so far; the hash then starts again.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
