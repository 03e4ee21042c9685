#include "settings_helper/storage.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "common_helpers/file-replace.h"
#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "crypt-helper/aes.h"
#include "filesystem_helper/reparse-points.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"

namespace SettingsHelper {
namespace {

bool IsHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The file is kept in text mode, as Windows writes it: CR LF on disk, LF in memory.
std::string ToDiskLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string FromDiskLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Reads the whole file; false with the last error set when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content) {
  const winhost::HANDLE file = winhost::CreateFileW(PathToWString(path), winhost::GENERIC_READ, winhost::OPEN_EXISTING);
  if (file == winhost::INVALID_HANDLE_VALUE) return false;
  ScopeGuard close([file] { winhost::CloseHandle(file); });
  char buffer[16384];
  for (;;) {
    winhost::DWORD read = 0;
    if (!winhost::ReadFile(file, buffer, sizeof buffer, &read)) return false;
    if (read == 0) return true;
    content.append(buffer, read);
  }
}

}  // namespace

Storage::Storage(std::filesystem::path path, StorageOptions options)
    : path_(std::move(path)),
      save_on_change_(options.save_on_change),
      encryption_(std::move(options.encryption)),
      read_only_(options.read_only) {
  Deserialize();
}

Storage::~Storage() {
  if (!save_on_change_ && !read_only_) Serialize();
}

const nlohmann::json* Storage::Find(const std::string& key) const {
  if (!document_ || !document_->is_object()) return nullptr;
  const auto it = document_->find(key);
  return it == document_->end() ? nullptr : &*it;
}

bool Storage::Store(const std::string& key, std::optional<nlohmann::json> value) {
  if (read_only_) return false;
  // The file's other values were never read: a document of this key alone would replace them.
  if (values_unread_) {
    LOG_ERROR("refused to write settings that could not be read. path={}", PathToUtf8(path_));
    return false;
  }
  std::lock_guard lock(mutex_);
  try {
    if (!document_) document_ = nlohmann::json::object();
    if (value) {
      if (!document_->is_null() && !document_->is_object()) return false;
      (*document_)[key] = std::move(*value);  // a null document becomes an object
    } else {
      if (!document_->is_object()) return false;
      document_->erase(key);
    }
    return !save_on_change_ || Serialize();
  } catch (const std::exception&) {
    return false;
  }
}

void Storage::Deserialize() {
  // A folder on the way, or the file itself, that could not be checked may or may not be a link:
  // nothing is read, and the file's values stay as they are.
  const auto above = FilesystemHelper::CheckFoldersAtOrAbove(path_);
  if (above && above->IsUnreadable()) {
    unreadable_ = true;
    values_unread_ = true;
    read_error_ = above->read_error;
    LOG_ERROR("failed to read settings file: a folder on the way can't be checked. path={}. folder={}. error={}",
              PathToUtf8(path_), PathToUtf8(above->path), read_error_);
    return;
  }
  // A settings file reached through a link is another's; kept as it is, the store starts empty.
  const std::optional<std::filesystem::path> link = above ? std::optional(above->path) : std::nullopt;
  if (link) {
    unreadable_ = true;
    read_error_ = winhost::ERROR_ACCESS_DENIED;
    LOG_ERROR("refused to read settings through a link. path={}. link={}", PathToUtf8(path_), PathToUtf8(*link));
    return;
  }
  std::error_code state_error;
  const bool exists = std::filesystem::exists(path_, state_error);
  if (state_error) {
    unreadable_ = true;
    values_unread_ = true;
    read_error_ = winhost::ERROR_ACCESS_DENIED;
    LOG_ERROR("failed to read settings file. path={}. error={}", PathToUtf8(path_), state_error.message());
    return;
  }
  if (!exists) return;

  std::string text;
  if (!ReadWholeFile(path_, text)) {
    // Only a text read whole can be judged damaged: a file that cannot be read stays.
    unreadable_ = true;
    values_unread_ = true;
    read_error_ = winhost::GetLastError();
    LOG_ERROR("failed to read settings file. path={}. error={}", PathToUtf8(path_), read_error_);
    return;
  }
  text = FromDiskLineBreaks(text);
  try {
    if (encryption_ && IsHex(text)) text = Decrypt(text, encryption_->key, encryption_->iv);
    document_ = nlohmann::json::parse(text);
  } catch (const std::exception& error) {
    if (read_only_) {
      unreadable_ = true;
      read_error_ = winhost::ERROR_ACCESS_DENIED;
      LOG_ERROR("failed to read settings file. path={}. error={}", PathToUtf8(path_), error.what());
      return;
    }
    LOG_ERROR("Error during decryption: {}. Deleting file: {}", error.what(), PathToUtf8(path_));
    winhost::DeleteFileW(PathToWString(path_));
  }
}

bool Storage::Serialize() {
  // A store that never held a document has nothing to write.
  if (!document_) return true;
  try {
    // The file itself may be a link: the new file replaces the link, never what it leads to.
    if (const auto above = FilesystemHelper::CheckFoldersAbove(path_); above && !above->IsUnreadable()) {
      throw std::runtime_error("refused to write settings through a link. link=" + PathToUtf8(above->path));
    } else if (above) {
      throw std::runtime_error("failed to write settings: a folder on the way can't be checked. path=" +
                               PathToUtf8(path_) + ". folder=" + PathToUtf8(above->path) +
                               ". error=" + std::to_string(above->read_error));
    }
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    std::string text = document_->dump(2);
    if (encryption_ && !IsHex(text)) {
      text = Encrypt(text, encryption_->key, encryption_->iv);
      // An empty cipher text would replace good settings with nothing.
      if (text.empty()) throw std::runtime_error("failed to encrypt settings");
    }
    ReplaceFileContent(path_, ToDiskLineBreaks(text));
    return true;
  } catch (const std::exception& error) {
    LOG_ERROR("Error during serialization: {}", error.what());
    return false;
  }
}

}  // namespace SettingsHelper
