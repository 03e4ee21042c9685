#include "installer-kernel/msi-based-gw-helper.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "common_helpers/folders.h"
#include "filesystem_helper/entry-rights.h"
#include "filesystem_helper/folder-security.h"
#include "filesystem_helper/open-entry.h"
#include "winhost/errors.h"
#include "msi_helper/product.h"
#include "winhost/file-security.h"
#include "winhost/identity.h"

namespace InstallerKernel {
namespace {

bool LogAcceptsInfo() {
  const auto logger = spdlog::default_logger();
  return logger && logger->should_log(spdlog::level::info);
}

// The rights of the file and of every folder on its way: another user who may change one, nothing
// when none may, unreadable when the rights of one cannot be read.
MachineRead<std::wstring> OtherUserOnTheWay(const FilesystemHelper::OpenEntry& file, const std::wstring& account) {
  using Read = MachineRead<std::wstring>;
  const auto read_security = [](const std::optional<winhost::EntrySecurity>& security,
                                const std::filesystem::path& path) -> std::optional<Read> {
    if (security) return std::nullopt;
    return Read::Failed(winhost::GetLastError(), "the rights of " + path.string());
  };
  const auto security = file.Security();
  if (auto failed = read_security(security, file.path())) return *failed;
  if (!security->changeable_by.empty() && security->changeable_by != account) return Read::Present(security->changeable_by);
  const auto folder = FilesystemHelper::FindFolderOthersCouldChange(file.path(), account);
  if (!folder) return Read::Absent();
  if (folder->IsUnreadable()) return Read::Failed(folder->read_error, "the rights of " + folder->path.string());
  const auto folder_security = winhost::GetEntrySecurity(folder->path);
  if (auto failed = read_security(folder_security, folder->path)) return *failed;
  return Read::Present(folder_security->changeable_by.empty() ? L"unknown" : folder_security->changeable_by);
}

// The older edition's settings file at `path` in one look: opened itself from the volume root
// without links, judged on that handle and read through it. Its text, or no text when it is
// missing; not there when refused (a link, or another user who may change it; logged); unreadable
// when it, or the rights of it or of a folder on its way, cannot be read (logged, naming `what`).
MachineRead<ModulesCommon::ParamsFileText> ReadMsiBasedGwSettingsFile(const std::filesystem::path& path,
                                                                      const char* what) {
  using Read = MachineRead<ModulesCommon::ParamsFileText>;
  const std::string read_what = fmt::format("msi based gw {} {}", what, path.string());
  const auto failed = [&read_what](winhost::DWORD error) {
    const auto read = Read::Failed(error, read_what);
    LOG_ERROR("failed to read {}. error={}", read_what, error);
    return read;
  };
  std::filesystem::path link;
  const auto file = FilesystemHelper::OpenEntry::Open(path, &link);
  if (file && file->IsLink()) link = path;
  if (!link.empty()) {
    LOG_ERROR("refused to read {} through a link. file_path={}. link={}", what, path.string(), link.string());
    return Read::Absent();
  }
  if (!file) {
    const auto error = winhost::GetLastError();
    if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) {
      return Read::Present(ModulesCommon::ParamsFileText{});
    }
    return failed(error);
  }
  const auto other_user = OtherUserOnTheWay(*file, winhost::GetThreadUserName());
  if (other_user.IsUnreadable()) {
    LOG_ERROR("failed to read {}. {}", read_what, other_user.Failure().Describe());
    return Read::NothingAs(other_user);
  }
  if (other_user.IsPresent()) {
    LOG_ERROR("refused to read what another user could change. path={}. user={}", path.string(),
              WStringToString(other_user.Value()));
    return Read::Absent();
  }
  auto text = file->Read();
  if (!text) return failed(winhost::GetLastError());
  return Read::Present(ModulesCommon::ParamsFileText{std::move(text)});
}

}  // namespace

MachineRead<ModulesCommon::ParamsFileText> ReadMsiBasedGwPartnerParams() {
  const auto path = GetMsiBasedGwProgramDataDir() / "settings" / "current-partner-params";
  LOG_DEBUG("path={}", path.string());
  return ReadMsiBasedGwSettingsFile(path, "partner params");
}

MachineRead<MsiBasedGWInfo> ReadMsiBasedGWInfo() {
  LOG_DEBUG("");
  using Read = MachineRead<MsiBasedGWInfo>;
  const auto found = MsiHelper::LookUpRelatedProduct();
  if (found.IsUnreadable()) {
    LOG_ERROR("msi based GW can't be looked up. {}", found.Failure().Describe());
    return Read::NothingAs(found);
  }
  if (found.IsAbsent()) {
    LOG_INFO("msi based GW not installed");
    return Read::Absent();
  }
  const auto& product = found.Value();
  // What the record is made of must be read; a property that is not there stays empty.
  const auto location = product->ReadInfo(L"InstallLocation");
  const auto version_text = product->ReadInfo(L"VersionString");
  for (const auto* read : {&location, &version_text}) {
    if (read->IsUnreadable()) {
      LOG_ERROR("msi based GW can't be read. {}", read->Failure().Describe());
      return Read::NothingAs(*read);
    }
  }
  const auto text = [](const MachineRead<std::wstring>& read) { return read.IsPresent() ? read.Value() : std::wstring(); };
  const Version version = MsiHelper::Product::ParseVersion(text(version_text));
  MsiBasedGWInfo info;
  // Built from UTF-8: the standard library converts wide paths in the C locale only.
  info.install_location = std::filesystem::path(WStringToString(text(location)));
  info.version = version.ToString();
  if (LogAcceptsInfo()) {
    // Read for the log line only.
    const std::wstring install_date = product->GetInfo(L"InstallDate");
    LOG_INFO("msi based GW is installed. version={}. install_location={}. install_date={}",
             WStringToString(FormatVersionParts(version)),
             info.install_location.string(), WStringToString(install_date));
  }
  return Read::Present(std::move(info));
}

std::optional<MsiBasedGWInfo> GetMsiBasedGWInfo() { return ReadMsiBasedGWInfo().Decided(); }

std::optional<std::filesystem::path> UsableInstallLocation(const std::wstring& install_location) {
  const std::filesystem::path path = WStringToPath(install_location);
  if (path.empty() || !path.is_absolute()) {
    LOG_WARN("install location unusable. install_location={}", path.string());
    return std::nullopt;
  }
  return path;
}

MachineRead<std::string> ReadMsiBasedGwInstallationId() {
  LOG_DEBUG("");
  std::filesystem::path path;
  try {
    path = GetMsiBasedGwProgramDataDir() / "settings" / "installation-id";
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw installation id. error={}", error.what());
    return MachineRead<std::string>::Failed(winhost::E_FAIL, "msi based gw installation id");
  }
  LOG_DEBUG("installation_id_file_path={}", path.string());
  const auto file = ReadMsiBasedGwSettingsFile(path, "installation id");
  if (!file.IsPresent()) return MachineRead<std::string>::NothingAs(file);
  if (!file.Value().text) return MachineRead<std::string>::Absent();
  try {
    // Another program's file, only read: one that does not parse (half-written) stays as it is.
    const auto id = nlohmann::json::parse(*file.Value().text).value("installation-id", std::string());
    LOG_DEBUG("installation_id={}", id);
    if (!id.empty()) return MachineRead<std::string>::Present(id);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw installation id. error={}", error.what());
  }
  return MachineRead<std::string>::Absent();
}

}  // namespace InstallerKernel
