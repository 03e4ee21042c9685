#pragma once
// Shell links: the ShellLink class of the host's COM model, writing the binary .lnk format
// (header, link information with the target's local path, UTF-16 working folder and arguments),
// and the reading of .lnk files back for tests and dumps.
//
// Faults: "IShellLinkW::SetPath", "IShellLinkW::SetWorkingDirectory", "IShellLinkW::SetArguments"
// (target: the text given), "IPersistFile::Save" and "IPersistFile::Load" (target: the link path) answer with their
// code; CoCreateInstance takes the class name "ShellLink", QueryInterface the name "IPersistFile".
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winhost/com.h"

namespace winhost {

// Defined beside the class registration, so that every program creating links links it too.
extern const CLSID CLSID_ShellLink;  // {00021401-0000-0000-C000-000000000046}

struct IShellLinkW : IUnknown {
  static constexpr IID kIid{0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT SetPath(const wchar_t* file) = 0;
  virtual HRESULT SetWorkingDirectory(const wchar_t* directory) = 0;
  virtual HRESULT SetArguments(const wchar_t* arguments) = 0;
  // The target as set or loaded, null-terminated in `size` characters: S_FALSE with an empty text
  // when there is none, 0x8007007A when it does not fit. `find_data` and `flags` are unused.
  virtual HRESULT GetPath(wchar_t* file, int size, void* find_data, DWORD flags) = 0;

 protected:
  ~IShellLinkW() = default;
};

struct IPersistFile : IUnknown {
  static constexpr IID kIid{0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  // Writes the link through CreateFileW (CREATE_ALWAYS) and one WriteFile, so their faults and
  // holds apply too (a hold at the WriteFile leaves the file emptied); overwrites an existing
  // file, creates no folder (0x80070003 when the parent is missing).
  virtual HRESULT Save(const wchar_t* file, BOOL remember) = 0;
  // Reads the link: 0x80070002 when the file is missing, E_FAIL when it is no link.
  virtual HRESULT Load(const wchar_t* file, DWORD mode) = 0;

 protected:
  ~IPersistFile() = default;
};

inline constexpr const IID& IID_IShellLinkW = IShellLinkW::kIid;
inline constexpr const IID& IID_IPersistFile = IPersistFile::kIid;

// What a link says.
struct ShellLinkData {
  std::wstring target;
  std::wstring working_directory;
  std::wstring arguments;
  friend bool operator==(const ShellLinkData&, const ShellLinkData&) = default;
};

// The bytes of a .lnk file for the data; an empty working folder or arguments are left out.
std::vector<BYTE> EncodeShellLink(const ShellLinkData& data);

// Reads a .lnk file; nullopt when it is missing or not a link.
std::optional<ShellLinkData> ReadShellLink(const std::filesystem::path& path);

}  // namespace winhost
