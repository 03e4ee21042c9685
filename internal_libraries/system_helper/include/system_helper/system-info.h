#pragma once
// Names of the computer and of the calling thread's user, and the WOW64 question.
// Nothing here logs or throws because a Windows call failed.
#include <functional>
#include <string>

#include "winhost/types.h"

namespace SystemHelper::SystemInfo {

// Fills `buffer` (null on the first call) holding `*size` characters through one Windows call.
// Returns 0 on success or on a failure other than a too small buffer, else the size the call
// reports (characters, NUL included).
using ApiStringFiller = std::function<winhost::DWORD(wchar_t* buffer, winhost::DWORD* size)>;

// Asks for the size, then fills a text of that size plus one. The text keeps both trailing NULs,
// since the analytics id hashes it as it is; empty when the first call answers 0.
std::wstring GetApiString(const ApiStringFiller& fill);

// The computer's NetBIOS name, as GetApiString leaves it.
std::wstring GetPcName();

// The name of the calling thread's user, as GetApiString leaves it.
std::wstring GetPcUserName();

// True when the process is a 32-bit process on 64-bit Windows.
bool IsWow64();

}  // namespace SystemHelper::SystemInfo
