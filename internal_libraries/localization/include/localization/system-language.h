#pragma once
// The user's Windows locale in the system's language vocabulary.
#include <string>

namespace SystemHelper::SystemInfo {

// Short lower-case code of the user's default locale ("de", "pt-br", ...); "en" for every
// locale without an entry. Never empty.
std::wstring GetSystemLanguageCode();

// English name of that language ("German", "Brazilian", ...), as the localizer's configuration
// names languages; empty for a code without a name.
std::wstring GetSystemLanguage();

}  // namespace SystemHelper::SystemInfo
