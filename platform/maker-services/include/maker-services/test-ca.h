#pragma once
// A test certificate authority and a server certificate signed by it, made with the openssl
// command-line tool, with every host name the server answers for in its subjectAltName.
#include <filesystem>
#include <string>
#include <vector>

namespace MakerServices {

struct Certificates {
  std::filesystem::path ca_file;      // PEM of the CA: what clients trust
  std::filesystem::path server_cert;  // PEM of the server certificate
  std::filesystem::path server_key;   // its private key
};

// Writes the files into dir (created when missing); reuses those made earlier for the same hosts.
// Throws std::runtime_error when openssl fails.
Certificates MakeCertificates(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

}  // namespace MakerServices
