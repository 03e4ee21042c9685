// "show --json": the machine as one document, so that a test or a person can diff a root before
// and after a run. The tool's own sections (machine, files, reboot operations) are here; every
// facility adds its own through JsonSectionRegistration.
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace fs = std::filesystem;

std::vector<std::pair<std::string, JsonSection>>& JsonSections() {
  static std::vector<std::pair<std::string, JsonSection>> sections;
  return sections;
}

JsonSectionRegistration::JsonSectionRegistration(std::string name, JsonSection section) {
  JsonSections().emplace_back(std::move(name), std::move(section));
}

namespace {

std::string Sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) EVP_DigestUpdate(context, buffer, static_cast<size_t>(in.gcount()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  char pair[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Path relative to the root -> {"folder": true} | {"size", "sha256"} | {"link": target}, with
// "owner" when not the Administrators, "protected": true for protected rights and
// "one_name_on_windows_with" naming a sibling that differs only in letter case.
nlohmann::json Files(const fs::path& root) {
  nlohmann::json files = nlohmann::json::object();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    auto relative = it->path().lexically_relative(root);  // a link where it lies
    if (IsHostBookkeeping(relative)) {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    const auto key = relative.generic_string();
    if (it->is_symlink(error)) {
      files[key] = {{"link", fs::read_symlink(it->path(), error).string()}};
    } else if (it->is_directory(error)) {
      files[key] = {{"folder", true}};
    } else {
      files[key] = {{"size", it->file_size(error)}, {"sha256", Sha256(it->path())}};
    }
    if (const auto twin = CaseTwinOf(it->path())) files[key]["one_name_on_windows_with"] = *twin;
    if (const auto security = GetEntrySecurity(it->path()); security && security->exists) {
      if (!security->owned_by_administrator) files[key]["owner"] = ToUtf8(security->owner);
      if (security->protected_rights) files[key]["protected"] = true;
    }
  }
  return files;
}

nlohmann::json Machine() {
  auto os = GetOsVersionInfo();
  return {{"windows", std::to_string(os.major) + "." + std::to_string(os.minor)},
          {"build", os.build},
          {"bits", os.is_64bit ? 64 : 32},
          {"product_type", os.product_type},
          {"computer", ToUtf8(GetProfileComputerName())},
          {"process_account", ToUtf8(GetProcessAccountName())},
          {"session", GetProcessSessionId()},
          {"lcid", GetProfileLcid()}};
}

}  // namespace

int ShowJson() {
  auto root = HostRoot();
  nlohmann::json dump = {{"root", root.string()}, {"machine", Machine()}, {"files", Files(root)}};
  for (const auto& [name, section] : JsonSections()) dump[name] = section();
  nlohmann::json pending = nlohmann::json::array();
  for (const auto& path : GetPendingRebootOperations()) pending.push_back(ToUtf8(path));
  dump["pending_reboot"] = pending;
  std::cout << dump.dump(2) << "\n";
  return 0;
}

}  // namespace winhost::tool
