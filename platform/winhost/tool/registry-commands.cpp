// reg set/get/list/delete, and the registry section of "show".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "winhost/profile.h"
#include "winhost/registry.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {

constexpr const char* kSetUsage = "reg set KEY NAME TYPE DATA [--view 32|64]   (TYPE REG_SZ, REG_EXPAND_SZ, "
                                  "REG_DWORD, REG_QWORD, REG_BINARY as hex, REG_MULTI_SZ parts joined by \\0)";
constexpr const char* kGetUsage = "reg get KEY NAME [--view 32|64]   (exit 1 when absent)";
constexpr const char* kListUsage = "reg list KEY [--view 32|64]";
constexpr const char* kDeleteUsage = "reg delete KEY [NAME] [--view 32|64]";

// The root hive handle plus the subkey path below it, as UTF-16 for the W registry functions; an
// empty sub names the root key itself.
struct KeyName {
  HKEY root;
  std::wstring sub;
};

// Uppercases byte by byte through unsigned char, so that non-ASCII bytes never reach toupper as
// negative values; used to match root names and type words regardless of case.
std::string Upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "HKLM\SOFTWARE\Quenmark" (also the long root names).
KeyName ParseKey(const std::string& text, const std::string& usage) {
  // Only the first backslash splits: "hklm\SOFTWARE\X" gives root "HKLM" and sub "SOFTWARE\X".
  // Without a backslash the whole text is the root and sub stays empty.
  auto split = text.find('\\');
  auto root = Upper(text.substr(0, split));
  std::wstring sub = split == std::string::npos ? L"" : FromUtf8(text.substr(split + 1));
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") return {HKEY_LOCAL_MACHINE, sub};
  if (root == "HKCU" || root == "HKEY_CURRENT_USER") return {HKEY_CURRENT_USER, sub};
  if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") return {HKEY_CLASSES_ROOT, sub};
  if (root == "HKU" || root == "HKEY_USERS") return {HKEY_USERS, sub};
  // An unknown root is reported with the command's usage text, like any other malformed argument.
  throw std::invalid_argument(usage);
}

// Strips "--view 32|64" from the words; without it the 32-bit view, as the program sees the registry.
REGSAM TakeView(Arguments& words, const std::string& usage) {
  // Only the first "--view" is taken, wherever it stands among the words; a second one stays in
  // the words and counts against the caller's word-count check.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--view") continue;
    // "--view" as the last word, or followed by anything but 32 or 64, is a usage error.
    Expect(i + 1 < words.size() && (words[i + 1] == "32" || words[i + 1] == "64"), usage);
    REGSAM view = words[i + 1] == "64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    // The flag and its value are removed together, so the remaining words sit at the positions the
    // caller indexes.
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i), words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return view;
  }
  // Zero adds no WOW64 flag to the access mask, so the registry functions use this process's
  // default view.
  return 0;
}

// "@" stands for the unnamed default value, which the registry functions address with an empty
// name; ValueLine and KeysJson print it back as "@".
std::wstring ValueName(const std::string& word) { return word == "@" ? L"" : FromUtf8(word); }

// Splits on the two characters backslash and zero as typed, not on a NUL byte: "a\0b\0" yields
// "a", "b" and a final empty part, and text without the sequence yields one part.
std::vector<std::wstring> SplitMulti(const std::string& text) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find("\\0", start);
    // When no separator is left, at is npos and substr takes the rest of the text.
    parts.push_back(FromUtf8(text.substr(start, at - start)));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return parts;
}

std::pair<DWORD, std::vector<BYTE>> Encode(const std::string& type_word, const std::string& data,
                                           const std::string& usage) {
  auto type = Upper(type_word);
  // The REG_ prefix is optional, so "dword" and "REG_DWORD" both select REG_DWORD.
  if (type.rfind("REG_", 0) != 0) type = "REG_" + type;
  if (type == "REG_SZ") return {REG_SZ, RegStringBytes(FromUtf8(data))};
  if (type == "REG_EXPAND_SZ") return {REG_EXPAND_SZ, RegStringBytes(FromUtf8(data))};
  if (type == "REG_MULTI_SZ") return {REG_MULTI_SZ, RegMultiStringBytes(SplitMulti(data))};
  if (type == "REG_DWORD" || type == "REG_QWORD") {
    // Base 0 lets stoull accept decimal, 0x hex or leading-0 octal; text that is no number makes
    // stoull throw.
    auto number = std::stoull(data, nullptr, 0);
    std::size_t width = type == "REG_DWORD" ? 4 : 8;
    std::vector<BYTE> bytes;
    // Stored little-endian and cut to the width: "0x1234" as REG_DWORD gives 34 12 00 00, and bits
    // above 32 are dropped for REG_DWORD.
    for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<BYTE>(number >> (8 * i)));
    return {type == "REG_DWORD" ? REG_DWORD : REG_QWORD, bytes};
  }
  if (type == "REG_BINARY") {
    // Hex digits come in pairs, so an odd length is rejected before parsing; "0aff" becomes the
    // bytes 0a ff, and an empty DATA gives an empty value.
    Expect(data.size() % 2 == 0, usage);
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < data.size(); i += 2) {
      // Each pair is parsed alone in base 16; a pair that does not start with a hex digit makes
      // stoul throw.
      bytes.push_back(static_cast<BYTE>(std::stoul(data.substr(i, 2), nullptr, 16)));
    }
    return {REG_BINARY, bytes};
  }
  throw std::invalid_argument(usage);
}

// Any type beyond the six listed, REG_NONE itself included, is shown as REG_NONE.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_NONE";
  }
}

// Renders data in the notation Set accepts as DATA: text for strings, parts joined by
// backslash-zero, decimal numbers and hex for the rest.
std::string Decode(DWORD type, const std::vector<BYTE>& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return ToUtf8(RegStringFromBytes(data.data(), data.size()));
    case REG_MULTI_SZ: {
      std::string joined;
      for (const auto& part : RegMultiStringFromBytes(data.data(), data.size())) {
        if (!joined.empty()) joined += "\\0";
        joined += ToUtf8(part);
      }
      return joined;
    }
    case REG_DWORD:
    case REG_QWORD: {
      unsigned long long number = 0;
      // Bytes are folded from the last one down, reading them little-endian: 34 12 00 00 gives
      // 0x1234, printed as 4660.
      for (std::size_t i = data.size(); i-- > 0;) number = (number << 8) | data[i];
      return std::to_string(number);
    }
    // Binary and every unknown type print as lowercase hex, two digits per byte.
    default: {
      std::string hex;
      char pair[3];
      for (BYTE b : data) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
      }
      return hex;
    }
  }
}

// Owns one opened or created key handle and closes it on destruction; copying is deleted so the
// handle is closed once. Check status() before get(), since the handle stays null when opening
// fails.
class OpenKey {
 public:
  OpenKey(const KeyName& name, REGSAM access, bool create) {
    // With create, missing keys along the path are created and an existing key is simply opened.
    status_ = create ? RegCreateKeyExW(name.root, name.sub.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr)
                     : RegOpenKeyExW(name.root, name.sub.c_str(), 0, access, &key_);
  }
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  LSTATUS status() const { return status_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_;
};

// Prints the numeric registry status to stderr and yields exit code 1.
int Fail(const std::string& what, LSTATUS status) {
  std::cerr << "winhost: " << what << ": error " << status << "\n";
  return 1;
}

int Set(Arguments words) {
  auto view = TakeView(words, kSetUsage);
  // After the view flag is taken, exactly KEY, NAME, TYPE and DATA remain.
  Expect(words.size() == 4, kSetUsage);
  // Encoding runs before the key is opened, so a bad TYPE or DATA leaves the registry untouched.
  auto [type, bytes] = Encode(words[2], words[3], kSetUsage);
  OpenKey key(ParseKey(words[0], kSetUsage), KEY_ALL_ACCESS | view, true);
  if (key.status()) return Fail("cannot create " + words[0], key.status());
  auto name = ValueName(words[1]);
  auto status = RegSetValueExW(key.get(), name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  return status ? Fail("cannot write " + words[1], status) : 0;
}

int Get(Arguments words) {
  auto view = TakeView(words, kGetUsage);
  Expect(words.size() == 2, kGetUsage);
  OpenKey key(ParseKey(words[0], kGetUsage), KEY_READ | view, false);
  // Any failure, an absent key or value included, gives exit 1 with no message, as the usage text
  // promises.
  if (key.status()) return 1;
  auto name = ValueName(words[1]);
  DWORD type = 0, size = 0;
  // The first query passes no buffer to learn the type and size; the second reads into a buffer of
  // that size.
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size)) return 1;
  std::vector<BYTE> data(size);
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size)) return 1;
  // The second query may report fewer bytes than the first, so the buffer is trimmed to what was
  // read.
  data.resize(size);
  std::cout << Decode(type, data) << "\n";
  return 0;
}

// Subkey names, then each value name with its type and raw bytes, in enumeration order.
struct Listing {
  std::vector<std::wstring> sub_keys;
  std::vector<std::pair<std::wstring, std::pair<DWORD, std::vector<BYTE>>>> values;
};

Listing List(HKEY key) {
  Listing listing;
  // One 512-character buffer is reused for every subkey and value name; length is reset before
  // each call because the calls overwrite it.
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = 512;
    // Enumeration stops at the first nonzero status, normally when the index runs past the last
    // subkey.
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
    listing.sub_keys.emplace_back(name, length);
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = 512, type = 0, size = 0;
    // Enumeration fetches only name, type and size; the data is then read by name and trimmed to
    // the size that read reports.
    if (RegEnumValueW(key, i, name, &length, nullptr, &type, nullptr, &size)) break;
    std::wstring value_name(name, length);
    std::vector<BYTE> data(size);
    RegQueryValueExW(key, value_name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
    listing.values.push_back({value_name, {type, data}});
  }
  return listing;
}

std::string ValueLine(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
  // Format "NAME TYPE = DATA", with "@" for the default value, e.g. "@ REG_SZ = hello".
  return (name.empty() ? std::string("@") : ToUtf8(name)) + " " + TypeName(type) + " = " + Decode(type, data);
}

int ListCommand(Arguments words) {
  auto view = TakeView(words, kListUsage);
  Expect(words.size() == 1, kListUsage);
  OpenKey key(ParseKey(words[0], kListUsage), KEY_READ | view, false);
  if (key.status()) return Fail("cannot open " + words[0], key.status());
  auto listing = List(key.get());
  // Subkeys print with a trailing backslash so they can be told apart from value lines.
  for (const auto& sub : listing.sub_keys) std::cout << ToUtf8(sub) << "\\\n";
  for (const auto& [name, value] : listing.values) std::cout << ValueLine(name, value.first, value.second) << "\n";
  return 0;
}

int Delete(Arguments words) {
  auto view = TakeView(words, kDeleteUsage);
  Expect(words.size() == 1 || words.size() == 2, kDeleteUsage);
  auto name = ParseKey(words[0], kDeleteUsage);
  // The key is opened with full access even when only one value is deleted.
  OpenKey key(name, KEY_ALL_ACCESS | view, false);
  if (key.status()) return Fail("cannot open " + words[0], key.status());
  if (words.size() == 2) {
    auto value = ValueName(words[1]);
    auto status = RegDeleteValueW(key.get(), value.c_str());
    return status ? Fail("cannot delete " + words[1], status) : 0;
  }
  // With no value name the whole key goes: first its contents, then the key itself through its
  // parent, because RegDeleteKeyExW removes only a key without subkeys.
  auto status = RegDeleteTreeW(key.get(), nullptr);
  // Without --view the key is removed from the 32-bit view.
  if (!status) status = RegDeleteKeyExW(name.root, name.sub.c_str(), view ? view : KEY_WOW64_32KEY, 0);
  return status ? Fail("cannot delete " + words[0], status) : 0;
}

// Every key holding values or nothing below, with its values; both views shown as stored.
void ShowKey(HKEY key, const std::string& path, std::ostream& out) {
  auto listing = List(key);
  // A key gets a header when it has values or is a leaf, so an empty leaf still shows while keys
  // that only hold subkeys do not.
  if (!listing.values.empty() || listing.sub_keys.empty()) {
    out << "  " << path << "\n";
    for (const auto& [name, value] : listing.values) {
      out << "    " << ValueLine(name, value.first, value.second) << "\n";
    }
  }
  for (const auto& sub : listing.sub_keys) {
    HKEY child = nullptr;
    // Children always open in the 64-bit view, so WOW6432Node appears as an ordinary subkey; a
    // child that cannot be opened is skipped without a message.
    if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &child)) continue;
    ShowKey(child, path + "\\" + ToUtf8(sub), out);
    RegCloseKey(child);
  }
}

// HKLM is opened explicitly in the 64-bit view; HKU is walked through its predefined handle.
void ShowRegistry() {
  std::cout << "== registry\n";
  HKEY hklm = nullptr;
  if (!RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, KEY_READ | KEY_WOW64_64KEY, &hklm)) {
    ShowKey(hklm, "HKLM", std::cout);
    RegCloseKey(hklm);
  }
  ShowKey(HKEY_USERS, "HKU", std::cout);
}

const CommandGroup registry_commands({
    {"reg", "reg set|get|list|delete ...   (KEY as HKLM\\SOFTWARE\\Quenmark; HKLM, HKCU, HKCR, HKU)",
     [](const Arguments& words) {
       Expect(!words.empty(), "reg set|get|list|delete ...");
       Arguments rest(words.begin() + 1, words.end());
       if (words[0] == "set") return Set(rest);
       if (words[0] == "get") return Get(rest);
       if (words[0] == "list") return ListCommand(rest);
       if (words[0] == "delete") return Delete(rest);
       throw std::invalid_argument(std::string(kSetUsage) + "\n  " + kGetUsage + "\n  " + kListUsage + "\n  " +
                                   kDeleteUsage);
     }},
});

const ShowSectionRegistration registry_section(20, ShowRegistry);

// Every key below `key` as "path": {value name ("@" the default): {"type", "data" as "reg get" prints it}}.
void KeysJson(HKEY key, REGSAM view, const std::string& path, const std::string& skipped, nlohmann::json& keys) {
  auto listing = List(key);
  // Every visited key gets an entry even without values, so an empty key shows as {}.
  auto& values = keys[path] = nlohmann::json::object();
  for (const auto& [name, value] : listing.values) {
    values[name.empty() ? "@" : ToUtf8(name)] = {{"type", TypeName(value.first)}, {"data", Decode(value.first, value.second)}};
  }
  for (const auto& sub : listing.sub_keys) {
    auto child_path = path + "\\" + ToUtf8(sub);
    // The skip compares whole paths, case-folded, so only that one subtree is left out.
    if (FoldCase(FromUtf8(child_path)) == FoldCase(FromUtf8(skipped))) continue;
    HKEY child = nullptr;
    // The same view flag is passed down so the whole walk stays in one view.
    if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ | view, &child)) continue;
    KeysJson(child, view, child_path, skipped, keys);
    RegCloseKey(child);
  }
}

// The machine hive through each view: on a 64-bit OS the 64-bit view without the stored
// WOW6432Node, and the 32-bit view of SOFTWARE (where they differ); on a 32-bit OS its one view.
// Then the users' hives.
nlohmann::json RegistryJson() {
  nlohmann::json registry = {{"64-bit view", nlohmann::json::object()}, {"32-bit view", nlohmann::json::object()}};
  const bool two_views = GetOsVersionInfo().is_64bit;
  HKEY key = nullptr;
  if (!RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, KEY_READ | KEY_WOW64_64KEY, &key)) {
    // On a 32-bit OS its one view is filed under "32-bit view" and "64-bit view" stays an empty
    // object.
    auto& view = registry[two_views ? "64-bit view" : "32-bit view"];
    // On a 64-bit OS WOW6432Node is skipped here, because the next step lists the 32-bit SOFTWARE
    // through its own view.
    KeysJson(key, KEY_WOW64_64KEY, "HKLM", two_views ? "HKLM\\SOFTWARE\\WOW6432Node" : "", view);
    // Erasing "HKLM" drops the entry for the hive root itself; the entries for its subkeys remain.
    view.erase("HKLM");
    RegCloseKey(key);
  }
  // The key variable is reused; the handle from the first walk was closed above.
  if (two_views && !RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY, &key)) {
    KeysJson(key, KEY_WOW64_32KEY, "HKLM\\SOFTWARE", "", registry["32-bit view"]);
    RegCloseKey(key);
  }
  registry["users"] = nlohmann::json::object();
  // The users' hives are walked once, in the 64-bit view; the "HKU" root entry is then removed the
  // same way.
  KeysJson(HKEY_USERS, KEY_WOW64_64KEY, "HKU", "", registry["users"]);
  registry["users"].erase("HKU");
  return registry;
}

const JsonSectionRegistration registry_json("registry", RegistryJson);

}  // namespace
}  // namespace winhost::tool
