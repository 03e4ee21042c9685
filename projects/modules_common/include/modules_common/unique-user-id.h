#pragma once
// The machine-wide unique user id: a random UUID kept in HKLM (always the 64-bit view) under the
// company's key, made and stored the first time it is asked for.
#include <string>

namespace ModulesCommon {

class UniqueUserId {
 public:
  // "SOFTWARE\<company>".
  static std::wstring GetKeyName();
  static std::wstring GetValueName();

  // The stored value; empty when it cannot be read (missing, of another type, denied).
  static std::wstring Load();
  // A new random UUID; empty on failure.
  static std::wstring Generate();
  // Writes the value as REG_SZ; failures are logged, not thrown.
  static void Save(const std::wstring& value);

  // The stored id in UTF-8, made and stored when missing; empty when neither works. Serialised
  // within the process so two threads never make two ids.
  static std::string Get();
};

}  // namespace ModulesCommon
