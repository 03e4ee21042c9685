/*
 * Builds and parses shell link files in their little-endian binary layout. EncodeShellLink writes
 * a 0x4C-byte header with the target's attributes, times and size. It then writes a LinkInfo block
 * holding the local path in both ANSI and UTF-16, the optional working directory and arguments,
 * and an empty extra-data terminator. Decode walks the same layout back: it skips an ID list,
 * reads the target from LinkInfo and reads the string sections in their fixed order. The ShellLink
 * COM object keeps one ShellLinkData that its setters fill, Save encodes and Load replaces through
 * ReadShellLink.
 */
#include "winhost/shell-links.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "com-classes.h"
#include "winhost/ansi-text.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-io.h"
#include "winhost/handles.h"
#include "winhost/files.h"
#include "winhost/text.h"

namespace winhost {

// Class id under which RegisterShellLinkClass publishes the ShellLink object.
const CLSID CLSID_ShellLink{0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
namespace {

// Link flags of the format.
constexpr DWORD kHasLinkTargetIdList = 0x01;
constexpr DWORD kHasLinkInfo = 0x02;
constexpr DWORD kHasName = 0x04;
constexpr DWORD kHasRelativePath = 0x08;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;

// The header's first field is its own size; Decode rejects any file whose first U32 is not this
// value.
constexpr DWORD kHeaderSize = 0x4C;
constexpr DWORD kLinkInfoHeaderSize = 0x24;  // with the Unicode path offsets
// The only location kind written; Decode reads a path only when this bit is set.
constexpr DWORD kVolumeIdAndLocalBasePath = 0x01;
constexpr DWORD kDriveFixed = 3;
constexpr DWORD kShowNormal = 1;

class Writer {
 public:
  // Little-endian: U32(0x4C) appends 4C 00 00 00, and U64 writes its low U32 first.
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<BYTE>(v));
    bytes_.push_back(static_cast<BYTE>(v >> 8));
  }
  void U32(DWORD v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<DWORD>(v));
    U32(static_cast<DWORD>(v >> 32));
  }
  void Bytes(const std::vector<BYTE>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void PutU32(std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<BYTE>(v >> (8 * i));
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<BYTE> Take() { return std::move(bytes_); }

 private:
  std::vector<BYTE> bytes_;
};

// The target path in the ANSI code page; characters it lacks become '?' (the Unicode copy keeps them).
std::vector<BYTE> AnsiZ(const std::wstring& text) {
  std::string narrow;
  try {
    // If the conversion throws, ASCII characters are kept and the rest become '?', so L"café"
    // becomes "caf?".
    narrow = ToAnsiCodePage(text);
  } catch (const std::exception&) {
    narrow.clear();
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  }
  std::vector<BYTE> bytes(narrow.begin(), narrow.end());
  // The terminator is part of the size LinkInfo uses for its offsets.
  bytes.push_back(0);
  return bytes;
}

// Each UTF-16 unit is written low byte first. L"C:" with a terminator gives 43 00 3A 00 00 00.
std::vector<BYTE> Utf16(const std::wstring& text, bool terminated) {
  std::vector<BYTE> bytes;
  for (char16_t unit : ToUtf16(text)) {
    bytes.push_back(static_cast<BYTE>(unit));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The count is in UTF-16 units, not bytes, and no terminator follows, which is what Decode expects
// for Unicode links.
void StringData(Writer& out, const std::wstring& text) {
  auto units = ToUtf16(text);
  out.U16(static_cast<std::uint16_t>(units.size()));
  out.Bytes(Utf16(text, false));
}

// Offsets are relative to the start of LinkInfo. For L"C:\a" the ANSI path has 5 bytes and the
// UTF-16 path 10. That gives volume_at 36, path_at 53, suffix_at 58, unicode_path_at 59,
// unicode_suffix_at 69 and total 71.
void LinkInfo(Writer& out, const std::wstring& target) {
  auto ansi_path = AnsiZ(target);
  auto unicode_path = Utf16(target, true);
  // The volume ID is four U32 fields (size, drive type, serial, label offset 0x10) followed by one
  // zero byte for the label.
  const DWORD volume_id_size = 0x10 + 1;  // header and an empty label
  const DWORD volume_at = kLinkInfoHeaderSize;
  const DWORD path_at = volume_at + volume_id_size;
  const DWORD suffix_at = path_at + static_cast<DWORD>(ansi_path.size());
  // The Unicode path follows the one-byte empty ANSI suffix.
  const DWORD unicode_path_at = suffix_at + 1;
  const DWORD unicode_suffix_at = unicode_path_at + static_cast<DWORD>(unicode_path.size());
  // Two bytes more for the empty UTF-16 suffix.
  const DWORD total = unicode_suffix_at + 2;

  out.U32(total);
  out.U32(kLinkInfoHeaderSize);
  out.U32(kVolumeIdAndLocalBasePath);
  out.U32(volume_at);
  out.U32(path_at);
  out.U32(0);  // no network location
  out.U32(suffix_at);
  out.U32(unicode_path_at);
  out.U32(unicode_suffix_at);
  out.U32(volume_id_size);
  out.U32(kDriveFixed);
  out.U32(0x1DEA5E11);  // drive serial number
  out.U32(0x10);        // label offset
  out.Bytes({0});       // empty label
  out.Bytes(ansi_path);
  out.Bytes({0});  // empty common path suffix
  out.Bytes(unicode_path);
  out.Bytes({0, 0});
}

// The target's attributes, times and size as the header records them; zero when it is absent.
void TargetFacts(const std::wstring& target, Writer& out) {
  namespace fs = std::filesystem;
  // Errors are reported through error_code instead of exceptions, so a missing or unreadable
  // target leaves its fields zero.
  fs::path path = ToUtf8(target);
  std::error_code error;
  DWORD attributes = 0;
  std::uint64_t time = 0;
  DWORD size = 0;
  if (fs::exists(path, error)) {
    bool folder = fs::is_directory(path, error);
    attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    auto written = fs::last_write_time(path, error);
    if (!error) {
      auto ft = ToFileTime(written);
      // The one last-write time fills all three time fields.
      time = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    }
    auto bytes = folder ? 0 : fs::file_size(path, error);
    // A size above 4 GiB keeps only its low 32 bits.
    if (!error) size = static_cast<DWORD>(bytes);
  }
  out.U32(attributes);
  out.U64(time);  // creation
  out.U64(time);  // access
  out.U64(time);  // write
  out.U32(size);
}

class Reader {
 public:
  // Holds a reference, so the byte vector must outlive the Reader.
  explicit Reader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
  // Ordered so that nothing wraps. With 10 bytes, Has(8, 2) is true, Has(8, 3) is false and
  // Has(12, 0) is false.
  bool Has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
  // U16 and U32 do no bounds check; callers first confirm the bytes with Has.
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }
  DWORD U32(std::size_t at) const { return U16(at) | (static_cast<DWORD>(U16(at + 2)) << 16); }
  // Null-terminated ANSI text (kept byte for byte as Latin-1) or UTF-16 text.
  std::optional<std::wstring> AnsiZ(std::size_t at) const {
    std::wstring text;
    // Text with no terminator before the end of the buffer yields nullopt.
    for (; at < bytes_.size(); ++at) {
      if (bytes_[at] == 0) return text;
      text += static_cast<wchar_t>(bytes_[at]);
    }
    return std::nullopt;
  }
  std::optional<std::wstring> Utf16Z(std::size_t at) const {
    std::u16string units;
    // A single trailing odd byte counts as a missing terminator.
    for (; Has(at, 2); at += 2) {
      auto unit = U16(at);
      if (unit == 0) return FromUtf16(units);
      units.push_back(static_cast<char16_t>(unit));
    }
    return std::nullopt;
  }

 private:
  const std::vector<BYTE>& bytes_;
};

std::optional<ShellLinkData> Decode(const std::vector<BYTE>& bytes) {
  Reader in(bytes);
  // Only the header size is checked; the class id at offset 4 is not compared.
  if (!in.Has(0, kHeaderSize) || in.U32(0) != kHeaderSize) return std::nullopt;
  // The flags follow the 4-byte size and the 16-byte class id.
  DWORD flags = in.U32(20);
  bool unicode = flags & kIsUnicode;
  std::size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    if (!in.Has(at, 2)) return std::nullopt;
    // The ID list is skipped; its 2-byte size counts the bytes after it.
    at += 2 + in.U16(at);
  }
  ShellLinkData data;
  if (flags & kHasLinkInfo) {
    if (!in.Has(at, 0x1C)) return std::nullopt;
    DWORD size = in.U32(at);
    DWORD header = in.U32(at + 4);
    // The whole LinkInfo, by its declared size, must lie inside the buffer.
    if (!in.Has(at, size)) return std::nullopt;
    if (in.U32(at + 8) & kVolumeIdAndLocalBasePath) {
      std::optional<std::wstring> path;
      // The Unicode path offset at +28 exists only when the LinkInfo header is at least 0x24
      // bytes. Otherwise, or when it is zero, the ANSI base path at +16 and the common suffix at
      // +24 are joined.
      if (header >= kLinkInfoHeaderSize && in.U32(at + 28)) {
        path = in.Utf16Z(at + in.U32(at + 28));
      } else {
        path = in.AnsiZ(at + in.U32(at + 16));
        auto suffix = in.AnsiZ(at + in.U32(at + 24));
        if (path && suffix) *path += *suffix;
      }
      if (!path) return std::nullopt;
      data.target = *path;
    }
    // Advances by the declared size whatever was read, so the string sections are found even in a
    // larger LinkInfo.
    at += size;
  }
  // Each present section must be stepped over to reach the later ones. Name, relative path and
  // icon location are read but not kept.
  for (DWORD flag : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
    if (!(flags & flag)) continue;
    if (!in.Has(at, 2)) return std::nullopt;
    std::size_t count = in.U16(at);
    at += 2;
    // The count is in characters, so Unicode text takes two bytes per count.
    std::size_t length = unicode ? count * 2 : count;
    if (!in.Has(at, length)) return std::nullopt;
    std::wstring text;
    if (unicode) {
      std::u16string units;
      for (std::size_t i = 0; i < count; ++i) units.push_back(static_cast<char16_t>(in.U16(at + 2 * i)));
      text = FromUtf16(units);
    } else {
      // ANSI bytes are widened as Latin-1, one character per byte.
      for (std::size_t i = 0; i < count; ++i) text += static_cast<wchar_t>(bytes[at + i]);
    }
    at += length;
    if (flag == kHasWorkingDir) data.working_directory = text;
    if (flag == kHasArguments) data.arguments = text;
  }
  return data;
}

std::optional<HRESULT> ShellLinkFault(const char* operation, const wchar_t* target) {
  // A null argument is matched as an empty target. A fault's code is returned as the HRESULT
  // itself.
  if (auto code = TakeFault(operation, ToUtf8(target ? target : L""))) return static_cast<HRESULT>(*code);
  return std::nullopt;
}

class ShellLink : public ComObject<IShellLinkW, IPersistFile> {
 public:
  HRESULT SetPath(const wchar_t* file) override {
    // The fault is taken before the null check, so an injected code wins even for a null argument.
    if (auto fault = ShellLinkFault("IShellLinkW::SetPath", file)) return *fault;
    if (!file) return E_INVALIDARG;
    data_.target = file;
    return S_OK;
  }
  HRESULT SetWorkingDirectory(const wchar_t* directory) override {
    if (auto fault = ShellLinkFault("IShellLinkW::SetWorkingDirectory", directory)) return *fault;
    if (!directory) return E_INVALIDARG;
    data_.working_directory = directory;
    return S_OK;
  }
  HRESULT SetArguments(const wchar_t* arguments) override {
    if (auto fault = ShellLinkFault("IShellLinkW::SetArguments", arguments)) return *fault;
    if (!arguments) return E_INVALIDARG;
    data_.arguments = arguments;
    return S_OK;
  }
  HRESULT GetPath(wchar_t* file, int size, void*, DWORD) override {
    // size counts characters including the terminator, so "C:\a" needs 5; size 4 gives
    // ERROR_INSUFFICIENT_BUFFER. An empty target copies "" and returns S_FALSE. The remaining
    // arguments are ignored.
    if (!file || size <= 0) return E_INVALIDARG;
    if (data_.target.size() >= static_cast<std::size_t>(size)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::copy(data_.target.begin(), data_.target.end(), file);
    file[data_.target.size()] = L'\0';
    return data_.target.empty() ? S_FALSE : S_OK;
  }
  // Written through the host's file calls, as the shell does: a kill between them leaves the file
  // as far as it got (emptied by the creation, then the bytes).
  HRESULT Save(const wchar_t* file, BOOL) override {
    if (auto fault = ShellLinkFault("IPersistFile::Save", file)) return *fault;
    if (!file || !*file) return E_INVALIDARG;
    const auto bytes = EncodeShellLink(data_);
    // CREATE_ALWAYS empties an existing file before any bytes are written.
    HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (out == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    const BOOL written = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr);
    // The error is read before CloseHandle so that the close cannot replace it.
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    CloseHandle(out);
    return written ? S_OK : HRESULT_FROM_WIN32(error);
  }
  // Unlike Save, the existence check and the read use std::filesystem directly. A missing path or
  // a directory gives ERROR_FILE_NOT_FOUND, and bytes that do not parse give E_FAIL. On failure
  // data_ keeps its earlier contents.
  HRESULT Load(const wchar_t* file, DWORD) override {
    if (auto fault = ShellLinkFault("IPersistFile::Load", file)) return *fault;
    if (!file || !*file) return E_INVALIDARG;
    const std::filesystem::path path = ToUtf8(file);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const auto data = ReadShellLink(path);
    if (!data) return E_FAIL;
    data_ = *data;
    return S_OK;
  }

 private:
  ShellLinkData data_;
};

}  // namespace

void RegisterShellLinkClass() {
  // Each creation makes a fresh ShellLink and returns the result of asking it for the requested
  // interface.
  RegisterComClass(CLSID_ShellLink, "ShellLink", [](const IID& iid, void** object) {
    auto link = MakeComObject<ShellLink>();
    return link->QueryInterface(iid, object);
  });
  RegisterInterfaceName(IShellLinkW::kIid, "IShellLinkW");
  RegisterInterfaceName(IPersistFile::kIid, "IPersistFile");
}

std::vector<BYTE> EncodeShellLink(const ShellLinkData& data) {
  // LinkInfo and Unicode strings are always present, and no ID list is written. An empty working
  // directory or empty arguments are left out, so they decode back as empty.
  DWORD flags = kHasLinkInfo | kIsUnicode;
  if (!data.working_directory.empty()) flags |= kHasWorkingDir;
  if (!data.arguments.empty()) flags |= kHasArguments;

  Writer out;
  out.U32(kHeaderSize);
  // The 16-byte class id field fills offsets 4 to 19, so the flags land at offset 20, where Decode
  // reads them.
  out.Bytes({0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
  out.U32(flags);
  TargetFacts(data.target, out);
  out.U32(0);  // icon index
  out.U32(kShowNormal);
  out.U16(0);  // no hot key
  // The hot key, the reserved fields and what came before sum to exactly kHeaderSize bytes, so
  // LinkInfo starts where Decode looks for it.
  out.U16(0);
  out.U32(0);
  out.U32(0);
  LinkInfo(out, data.target);
  if (flags & kHasWorkingDir) StringData(out, data.working_directory);
  if (flags & kHasArguments) StringData(out, data.arguments);
  // An empty extra-data block ends the file.
  out.U32(0);  // end of the extra data
  return out.Take();
}

std::optional<ShellLinkData> ReadShellLink(const std::filesystem::path& path) {
  // An unopenable file gives nullopt, as malformed bytes do.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Decode(bytes);
}

}  // namespace winhost
