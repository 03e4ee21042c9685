#pragma once
// A JSON settings file: loaded once at construction, written back after every change or once at
// destruction, plain (indent 2, CR LF) or AES-encrypted as hexadecimal text.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "settings_helper/json-conversions.h"

namespace SettingsHelper {

struct StorageOptions {
  struct Encryption {
    std::string key;
    std::string iv;
  };
  bool save_on_change = true;          // false: written once, when the store is destroyed
  std::optional<Encryption> encryption;  // absent: plain JSON
  // Another program's file, only read: never written, and never deleted when it does not parse
  // (its owner may be half-way through writing it).
  bool read_only = false;

  // The options for another program's file.
  static StorageOptions ReadOnly() { return {.save_on_change = false, .read_only = true}; }
};

class Storage {
 public:
  // Loads the file. A file that is read whole but cannot be decrypted or parsed is deleted (kept
  // by a read-only store); one that cannot be read is kept, and never written over. Either way the
  // store starts empty.
  Storage(std::filesystem::path path, StorageOptions options);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // True when the file exists but could not be read (kept, the store started empty): its
  // absence of values proves nothing about the file.
  bool IsUnreadable() const { return unreadable_; }
  // The Windows code of that failed read: what a file open or read answered; access denied for a
  // file refused (reached through a link, or another program's file that did not parse).
  std::int64_t ReadError() const { return read_error_; }

  // The value under a top-level key, or `default_value` when there is none or it does not convert.
  template <typename T>
  T Value(const std::string& key, const T& default_value) const {
    std::lock_guard lock(mutex_);
    const nlohmann::json* value = Find(key);
    T result = default_value;
    if (value) detail::FromJson(*value, result);
    return result;
  }

  // A whole record (a JSON object read by its from-JSON function), or empty.
  template <typename T>
  std::optional<T> Value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const nlohmann::json* value = Find(key);
    if (!value || !value->is_object()) return std::nullopt;
    T record{};
    if (!detail::FromJson(*value, record)) return std::nullopt;
    return record;
  }

  // Stores the value (and saves, with save_on_change). True when stored and saved; never throws.
  // A read-only store, or one whose file could not be opened or read, stores nothing.
  template <typename T>
  bool Set(const std::string& key, const T& value) {
    std::optional<nlohmann::json> json;
    try {
      json = detail::ToJson(value);
    } catch (const std::exception&) {
      return false;
    }
    return Store(key, std::move(json));
  }

  // An empty optional removes the key.
  template <typename T>
  bool Set(const std::string& key, const std::optional<T>& value) {
    if (!value) return Store(key, std::nullopt);
    return Set(key, *value);
  }

 private:
  const nlohmann::json* Find(const std::string& key) const;
  bool Store(const std::string& key, std::optional<nlohmann::json> value);
  void Deserialize();
  bool Serialize();

  const std::filesystem::path path_;
  const bool save_on_change_;
  std::optional<StorageOptions::Encryption> encryption_;
  const bool read_only_;
  mutable std::mutex mutex_;
  std::optional<nlohmann::json> document_;
  bool unreadable_ = false;
  // The file could not be opened or read: its values are unknown, so nothing is written over it.
  // (A link refused is not the file's own text: a write replaces the link itself.)
  bool values_unread_ = false;
  std::int64_t read_error_ = 0;
};

}  // namespace SettingsHelper
