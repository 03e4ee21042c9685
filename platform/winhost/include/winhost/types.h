#pragma once
// Windows scalar and handle types as the product code sees them.
#include <cstdint>

namespace winhost {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;
using HRESULT = std::int32_t;
using LSTATUS = LONG;
using REGSAM = DWORD;
using LCID = DWORD;
using QWORD = std::uint64_t;

// Standard access rights, common to every kind of object.
constexpr DWORD DELETE = 0x10000;
constexpr DWORD READ_CONTROL = 0x20000;
constexpr DWORD WRITE_DAC = 0x40000;
constexpr DWORD WRITE_OWNER = 0x80000;
constexpr DWORD SYNCHRONIZE = 0x100000;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// The answer of a dialog's OK button (message boxes, the installer's UI handler).
constexpr int IDOK = 1;

// Opaque handles. Values come from the host's handle table.
struct HandleTag;
using HANDLE = HandleTag*;
struct HkeyTag;
using HKEY = HkeyTag*;
struct HwndTag;
using HWND = HwndTag*;
struct HmoduleTag;
using HMODULE = HmoduleTag*;
struct HrsrcTag;
using HRSRC = HrsrcTag*;
using HGLOBAL = void*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

}  // namespace winhost
