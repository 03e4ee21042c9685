#include "maker-services/test-ca.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace MakerServices {
namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

Certificates MakeCertificates(const std::filesystem::path& dir, const std::vector<std::string>& hosts) {
  std::filesystem::create_directories(dir);
  Certificates files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  std::string names;
  for (const auto& host : hosts) names += host + "\n";
  auto names_file = dir / "hosts.txt";
  if (std::filesystem::exists(files.ca_file) && std::filesystem::exists(files.server_cert) &&
      std::filesystem::exists(files.server_key) && ReadText(names_file) == names) {
    return files;
  }
  const std::string openssl = MAKER_SERVICES_OPENSSL;
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  auto ca_key = dir / "ca.key";
  auto csr = dir / "server.csr";
  auto extensions = dir / "server.ext";
  Run(openssl + " req -x509" + ec + " -days 3650 -subj '/CN=Maker Services Test CA'" +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
      " -keyout " + Quote(ca_key.string()) + " -out " + Quote(files.ca_file.string()));
  Run(openssl + " req" + ec + " -subj '/CN=maker services' -keyout " + Quote(files.server_key.string()) +
      " -out " + Quote(csr.string()));
  {
    std::ofstream ext(extensions);
    ext << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
        << "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1";
    for (const auto& host : hosts) ext << ",DNS:" << host;
    ext << "\n";
  }
  Run(openssl + " x509 -req -days 825 -in " + Quote(csr.string()) + " -CA " + Quote(files.ca_file.string()) +
      " -CAkey " + Quote(ca_key.string()) + " -CAcreateserial -extfile " + Quote(extensions.string()) +
      " -out " + Quote(files.server_cert.string()));
  std::ofstream(names_file, std::ios::binary) << names;
  return files;
}

}  // namespace MakerServices
