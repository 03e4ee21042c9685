/*
 * Tests Encrypt and Decrypt, which give and take ciphertext as hex. They are checked against the
 * openssl command line in CBC mode for 16-, 24- and 32-byte keys in both directions, for output
 * lengths and hex forms, and for failures, each of which must log one error line and yield empty
 * text. The fixture writes input to a file under a scoped host root, runs openssl on it and reads
 * its output back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "crypt-helper/aes.h"
#include "logging/testing/log-capture.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace {

using winhost::testing::ReadTextFile;
namespace fs = std::filesystem;
using ::testing::StartsWith;

const std::string kKey32 = "0123456789abcdef0123456789ABCDEF";
const std::string kIv32 = "fedcba9876543210FEDCBA9876543210";  // only the first 16 bytes count

// Two lowercase digits per byte, high half first: the byte 0x3C gives "3c", the same form Encrypt
// returns.
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// An independent implementation: the openssl command line.
class AgainstOpenssl : public ::testing::Test {
 protected:
  std::string Openssl(const std::string& direction, const std::string& key, const std::string& input) {
    const fs::path in = root_.path() / "in.bin";
    const fs::path out = root_.path() / "out.bin";
    std::ofstream(in, std::ios::binary) << input;
    // The key length picks the variant: a 24-byte key gives "-aes-192-cbc". Key and IV go to
    // openssl as hex, and only the first 16 IV bytes are passed.
    const std::string cipher = "-aes-" + std::to_string(key.size() * 8) + "-cbc";
    const auto result = winhost::testing::RunCommand(std::string(OPENSSL_EXE) + " enc " + direction + " " + cipher +
                                                     " -K " + ToHex(key) + " -iv " + ToHex(kIv32.substr(0, 16)) +
                                                     " -in " + in.string() + " -out " + out.string());
    EXPECT_EQ(result.status, 0);
    return ReadTextFile(out);
  }
  winhost::testing::ScopedHostRoot root_;
};

TEST_F(AgainstOpenssl, BothDirectionsForEveryKeySize) {
  const std::string texts[] = {"", "0123456789abcdef", "{\n  \"key\": \"w\xC3\xA4rt\"\n}", std::string(1000, '\x01')};
  for (const std::string& key : {kKey32.substr(0, 16), kKey32.substr(0, 24), kKey32}) {
    for (const std::string& text : texts) {
      const std::string ours = Encrypt(text, key, kIv32);
      // The failure message gives the key size and the text size, so the failing pair can be
      // found.
      EXPECT_EQ(ours, ToHex(Openssl("-e", key, text))) << key.size() << " " << text.size();
      std::string cipher;
      const std::string theirs = ToHex(Openssl("-e", key, text));
      EXPECT_EQ(Decrypt(theirs, key, kIv32), text);
      // And openssl reads what we wrote.
      for (std::size_t i = 0; i + 1 < ours.size(); i += 2) cipher.push_back(static_cast<char>(std::stoi(ours.substr(i, 2), nullptr, 16)));
      // cipher holds ours turned back from hex pairs into raw bytes, the form openssl reads from
      // its input file.
      EXPECT_EQ(Openssl("-d", key, cipher), text);
    }
  }
}

TEST(Aes, LengthsAndHexForms) {
  // Padding always adds at least one byte: empty text and 15 bytes fill one 16-byte block (32 hex
  // digits), while 16 bytes need two blocks (64).
  EXPECT_EQ(Encrypt("", kKey32, kIv32).size(), 32u);
  EXPECT_EQ(Encrypt(std::string(15, 'a'), kKey32, kIv32).size(), 32u);
  EXPECT_EQ(Encrypt(std::string(16, 'a'), kKey32, kIv32).size(), 64u);
  const std::string hex = Encrypt("settings", kKey32, kIv32);
  EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));

  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Decrypt accepts uppercase digits as well as the lowercase ones Encrypt writes.
  EXPECT_EQ(Decrypt(upper, kKey32, kIv32), "settings");
  // Non-hex characters are skipped; a final unpaired digit is dropped.
  EXPECT_EQ(Decrypt(hex.substr(0, 10) + " \r\n-" + hex.substr(10), kKey32, kIv32), "settings");
  EXPECT_EQ(Decrypt(hex + "a", kKey32, kIv32), "settings");
}

TEST(Aes, CipherErrorsAreLoggedAndGiveEmptyText) {
  Logging::testing::LogCapture log;
  // A 10-byte key is no AES key length, so encryption fails with a logged error.
  EXPECT_EQ(Encrypt("x", "ten bytes!", kIv32), "");
  EXPECT_THAT(log.Lines(), ::testing::Contains(StartsWith("error: failed to encrypt. error=")));

  const std::string hex = Encrypt("secret settings", kKey32, kIv32);
  const std::string other_key = "X" + kKey32.substr(1);
  struct Case {
    const char* what;
    std::string hex, key, iv;
  };
  const Case cases[] = {
      {"wrong key", hex, other_key, kIv32},
      // The unpaired last digit is dropped, and one byte short the rest is no whole block.
      {"odd digit count", hex.substr(0, hex.size() - 1), kKey32, kIv32},
      {"not whole blocks", hex.substr(0, 30), kKey32, kIv32},
      {"bad key length", hex, "short", kIv32},
      {"short iv", hex, kKey32, "0123"},
  };
  for (const Case& c : cases) {
    // A capture for each case checks that each failure logs exactly one line.
    Logging::testing::LogCapture case_log;
    // A wrong key may, rarely, leave valid-looking padding; this pair does not.
    EXPECT_EQ(Decrypt(c.hex, c.key, c.iv), "") << c.what;
    EXPECT_THAT(case_log.Lines(), ::testing::ElementsAre(StartsWith("error: failed to decrypt. error="))) << c.what;
  }
  Logging::testing::LogCapture iv_log;
  // Encryption with a 5-byte IV fails too, logging one line.
  EXPECT_EQ(Encrypt("x", kKey32, "short"), "");
  EXPECT_THAT(iv_log.Lines(), ::testing::ElementsAre(StartsWith("error: failed to encrypt. error=")));
}

}  // namespace
