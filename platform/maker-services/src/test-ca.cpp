#include "maker-services/test-ca.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace MakerServices {
namespace {

// Wraps text in single quotes for the shell and turns each quote into '\'' (close, escaped quote,
// reopen). For example, a'b becomes 'a'\''b'.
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
  // Output is discarded. Any non-zero status throws with the command text.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// One name per line with a trailing newline. The same hosts in another order give another text,
// and so a new certificate folder.
std::string HostNames(const std::vector<std::string>& hosts) {
  std::string names;
  for (const auto& host : hosts) names += host + "\n";
  return names;
}

Certificates FilesIn(const std::filesystem::path& dir) { return {dir / "ca.pem", dir / "server.pem", dir / "server.key"}; }

// The files are there and were made for these host names (hosts.txt is written last).
bool MadeFor(const std::filesystem::path& dir, const std::string& names) {
  const auto files = FilesIn(dir);
  return std::filesystem::exists(files.ca_file) && std::filesystem::exists(files.server_cert) &&
         std::filesystem::exists(files.server_key) && ReadText(dir / "hosts.txt") == names;
}

// A folder name for the host names: FNV-1a of their text, in hex.
std::string FolderName(const std::string& names) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : names) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  // %016llx gives exactly 16 zero-padded hex digits, which with the terminator fill text[17].
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

Certificates MakeCertificates(const std::filesystem::path& dir, const std::vector<std::string>& hosts) {
  std::filesystem::create_directories(dir);
  Certificates files = FilesIn(dir);
  const std::string names = HostNames(hosts);
  auto names_file = dir / "hosts.txt";
  // hosts.txt is written last, so a run that stopped midway is redone.
  if (MadeFor(dir, names)) return files;
  const std::string openssl = MAKER_SERVICES_OPENSSL;
  // P-256 elliptic-curve keys, with -nodes leaving the private keys unencrypted.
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
    // The inner scope closes the stream, so the file is complete before openssl reads it.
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

Certificates SharedCertificates(const std::filesystem::path& cache_dir, const std::vector<std::string>& hosts) {
  const std::string names = HostNames(hosts);
  const auto dir = cache_dir / FolderName(names);
  // A folder already made for these names is reused without running openssl.
  if (MadeFor(dir, names)) return FilesIn(dir);
  std::filesystem::create_directories(cache_dir);
  std::string pattern = (cache_dir / "making-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates a folder unique to this call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder in " + cache_dir.string());
  const std::filesystem::path made = pattern;
  try {
    MakeCertificates(made, hosts);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
    throw;
  }
  std::error_code error;
  std::filesystem::rename(made, dir, error);
  if (error) std::filesystem::remove_all(made, error);  // another server's went into place first
  // Whoever won the rename, the final folder must hold files for these exact names.
  if (!MadeFor(dir, names)) throw std::runtime_error("no certificates for these hosts in " + dir.string());
  return FilesIn(dir);
}

}  // namespace MakerServices
