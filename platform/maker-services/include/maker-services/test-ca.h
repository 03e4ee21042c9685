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

// The certificates for `hosts` in a folder of their own below `cache_dir`, made at the first use
// and shared by every later server: making them starts openssl three times, and the tests start
// a server for nearly every case. They are made in a private folder and renamed into place, so a
// server starting at the same time elsewhere finds them whole or not at all. Servers for other
// hosts get another CA, so each still meets the others' certificates as untrusted.
Certificates SharedCertificates(const std::filesystem::path& cache_dir, const std::vector<std::string>& hosts);

}  // namespace MakerServices
