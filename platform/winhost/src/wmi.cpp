/*
 * Serves a small WMI surface: a locator that connects only to ROOT\CIMV2, services that answer
 * four fixed WQL queries, an enumerator, and class objects whose properties are looked up without
 * regard to case. Property values come from profile keys when those are present and otherwise from
 * Linux's /proc and /sys files, read into the same text formats: routes as ';'-joined interface
 * indexes, and adapters as ';'-joined "index,mac,up" records. RegisterWmiClasses registers the
 * locator factory under CLSID_WbemLocator. Fault hooks at connect, query and enumeration let tests
 * force failures.
 */
#include "winhost/wmi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "com-classes.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace {

constexpr HRESULT WBEM_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x80041006);

const char* const kRouteQuery = "SELECT * FROM Win32_IP4RouteTable WHERE Destination = '0.0.0.0' AND Type=4";
const char* const kBoardQuery = "SELECT * FROM Win32_BaseBoard";
const char* const kProductQuery = "SELECT * FROM Win32_ComputerSystemProduct";
const std::regex kAdapterQuery(
    R"(SELECT \* FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled=TRUE AND InterfaceIndex=(-?[0-9]+))");

// One property value: vt decides whether number (VT_I4, VT_BOOL) or text (VT_BSTR) is meaningful,
// and VT_NULL marks a missing value.
struct WmiValue {
  VARTYPE vt = VT_NULL;
  LONG number = 0;
  std::wstring text;
};
using Properties = std::map<std::wstring, WmiValue>;  // names folded

// ---- Values from the profile or from Linux ----

WmiValue ParseValue(const std::string& text, VARTYPE plain_type) {
  // "(null)" gives VT_NULL, and a "(i4)" or "(bstr)" prefix overrides plain_type. Example: "(i4)7"
  // is VT_I4 7, while "eth0" read as VT_I4 fails std::stol and becomes null.
  if (text == "(null)") return {};
  std::string rest = text;
  VARTYPE vt = plain_type;
  if (rest.rfind("(i4)", 0) == 0) {
    vt = VT_I4;
    rest.erase(0, 4);
  } else if (rest.rfind("(bstr)", 0) == 0) {
    vt = VT_BSTR;
    rest.erase(0, 6);
  }
  if (vt == VT_I4) {
    try {
      return {VT_I4, static_cast<LONG>(std::stol(rest)), {}};
    } catch (const std::exception&) {
      return {};
    }
  }
  return {VT_BSTR, 0, FromUtf8(rest)};
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  // Empty text gives no pieces rather than one empty piece, and a trailing separator adds no empty
  // piece at the end.
  if (text.empty()) return pieces;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, separator);) pieces.push_back(piece);
  return pieces;
}

std::optional<std::string> ReadLinuxFile(const std::filesystem::path& path) {
  // Reads only the first line and strips its trailing whitespace; a missing or empty file gives
  // nullopt.
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

const std::filesystem::path kNetFolder = "/sys/class/net";

// Default routes through a gateway (Windows type 4), as "ifindex" values.
std::string LinuxDefaultRoutes() {
  std::ifstream in("/proc/net/route");
  std::string line, routes;
  // Columns of /proc/net/route in order: interface, destination, gateway, flags, with destination
  // and flags in hex.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    if (!(fields >> iface >> destination >> gateway >> flags)) continue;
    constexpr unsigned long kGatewayFlag = 0x2;
    // Keeps only all-zero destinations whose flags carry the gateway bit, and drops an interface
    // whose ifindex can't be read; interfaces with indexes 2 and 3 give "2;3".
    if (destination != "00000000" || !(std::strtoul(flags.c_str(), nullptr, 16) & kGatewayFlag)) continue;
    if (auto index = ReadLinuxFile(kNetFolder / iface / "ifindex")) routes += (routes.empty() ? "" : ";") + *index;
  }
  return routes;
}

std::string LinuxAdapters() {
  std::string adapters;
  std::error_code error;
  // A missing /sys/class/net gives an empty list through the error_code overload instead of an
  // exception; entries come in whatever order the directory yields.
  for (const auto& entry : std::filesystem::directory_iterator(kNetFolder, error)) {
    auto index = ReadLinuxFile(entry.path() / "ifindex");
    if (!index) continue;
    auto mac = ReadLinuxFile(entry.path() / "address").value_or("");
    std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::toupper(c); });
    // Absent and all-zero addresses become "(null)", which ParseValue turns into VT_NULL.
    if (mac.empty() || mac == "00:00:00:00:00:00") mac = "(null)";
    constexpr unsigned long kUpFlag = 0x1;
    bool up = false;
    // A flags file that can't be read or parsed leaves the adapter down.
    try {
      up = std::stoul(ReadLinuxFile(entry.path() / "flags").value_or("0"), nullptr, 16) & kUpFlag;
    } catch (const std::exception&) {
    }
    // Example record: "2,AA:BB:CC:DD:EE:FF,1".
    adapters += (adapters.empty() ? "" : ";") + *index + "," + mac + "," + (up ? "1" : "0");
  }
  return adapters;
}

WmiValue ProfileOrDmi(const char* key, const char* dmi_file) {
  // A profile key wins even when it holds "(null)"; the DMI file is read only when the key is
  // absent.
  if (auto value = GetProfileValue(key)) return ParseValue(*value, VT_BSTR);
  auto text = ReadLinuxFile(std::filesystem::path("/sys/class/dmi/id") / dmi_file);
  return text ? WmiValue{VT_BSTR, 0, FromUtf8(*text)} : WmiValue{};
}

std::vector<Properties> RouteObjects() {
  std::vector<Properties> objects;
  // A profile value that is set but empty yields no routes, with no fallback to Linux.
  auto routes = GetProfileValue("hw.default_routes");
  for (const auto& index : SplitText(routes ? *routes : LinuxDefaultRoutes(), ';')) {
    objects.push_back({{FoldCase(L"InterfaceIndex"), ParseValue(index, VT_I4)},
                       {FoldCase(L"Destination"), {VT_BSTR, 0, L"0.0.0.0"}},
                       {FoldCase(L"Type"), {VT_I4, 4, {}}}});
  }
  return objects;
}

std::vector<Properties> AdapterObjects(LONG wanted_index) {
  std::vector<Properties> objects;
  auto adapters = GetProfileValue("hw.adapters");
  for (const auto& adapter : SplitText(adapters ? *adapters : LinuxAdapters(), ';')) {
    auto fields = SplitText(adapter, ',');
    // Malformed records and adapters that are not up are skipped, in line with the query's
    // IPEnabled=TRUE.
    if (fields.size() != 3 || fields[2] != "1") continue;
    auto index = ParseValue(fields[0], VT_I4);
    // Only records whose index equals the queried one are kept; an index that fails to parse never
    // matches.
    if (index.vt != VT_I4 || index.number != wanted_index) continue;
    objects.push_back({{FoldCase(L"InterfaceIndex"), index},
                       {FoldCase(L"MACAddress"), ParseValue(fields[1], VT_BSTR)},
                       {FoldCase(L"IPEnabled"), {VT_BOOL, 1, {}}}});
  }
  return objects;
}

// ---- Objects ----

class WbemObject : public ComObject<IWbemClassObject> {
 public:
  explicit WbemObject(Properties properties) : properties_(std::move(properties)) {}

  HRESULT Get(const wchar_t* name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (!name || !value) return E_INVALIDARG;
    // VariantInit runs first, so the caller's variant is VT_EMPTY when the name is not found.
    VariantInit(value);
    // Names are folded on both sides, so "interfaceindex" finds InterfaceIndex.
    auto found = properties_.find(FoldCase(name));
    if (found == properties_.end()) return WBEM_E_NOT_FOUND;
    const auto& property = found->second;
    if (type) *type = property.vt;
    if (flavor) *flavor = 0;
    value->vt = property.vt;
    if (property.vt == VT_BSTR) {
      // The caller owns this BSTR and frees it, for example with VariantClear.
      value->bstrVal = SysAllocStringLen(property.text.data(), static_cast<UINT>(property.text.size()));
      if (!value->bstrVal) {
        // vt is reset so the variant does not claim a string it lacks.
        value->vt = VT_EMPTY;
        return WBEM_E_OUT_OF_MEMORY;
      }
    } else if (property.vt == VT_BOOL) {
      value->boolVal = property.number ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      // Every other type, VT_I4 and VT_NULL included, copies number into lVal.
      value->lVal = property.number;
    }
    return WBEM_S_NO_ERROR;
  }

 private:
  Properties properties_;
};

class WbemEnumerator : public ComObject<IEnumWbemClassObject> {
 public:
  explicit WbemEnumerator(std::vector<Properties> objects) : objects_(std::move(objects)) {}

  // Hands out up to count objects from a cursor that only moves forward. With three objects and
  // count 2, the first call returns 2 with WBEM_S_NO_ERROR, the second 1 with WBEM_S_FALSE, and
  // the third 0 with WBEM_S_FALSE.
  HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (!objects || !returned) return E_INVALIDARG;
    *returned = 0;
    // A forced fault looks like the end of the results: nothing is returned, WBEM_S_FALSE comes
    // back, and the cursor does not move.
    if (TakeFault("WbemNext")) return WBEM_S_FALSE;
    while (*returned < count && next_ < objects_.size()) {
      objects[(*returned)++] = new WbemObject(objects_[next_++]);  // the caller owns this reference
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<Properties> objects_;
  std::size_t next_ = 0;
};

class WbemServices : public ComObject<IWbemServices> {
 public:
  HRESULT ExecQuery(BSTR language, BSTR query, LONG, IWbemContext*, IEnumWbemClassObject** enumerator) override {
    if (!language || !query || !enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    if (!EqualsNoCase(language, L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    const std::string text = ToUtf8(query);
    std::vector<Properties> objects;
    std::smatch match;
    std::string wmi_class;
    // Queries match by exact text, case and spacing included, except the adapter query, whose
    // trailing interface index the regex captures.
    if (text == kRouteQuery) {
      wmi_class = "Win32_IP4RouteTable";
    } else if (std::regex_match(text, match, kAdapterQuery)) {
      wmi_class = "Win32_NetworkAdapterConfiguration";
    } else if (text == kBoardQuery) {
      wmi_class = "Win32_BaseBoard";
    } else if (text == kProductQuery) {
      wmi_class = "Win32_ComputerSystemProduct";
    } else {
      return WBEM_E_INVALID_QUERY;
    }
    // The fault target is the class name, and the fault table is asked only once the query is
    // recognised.
    if (auto fault = TakeFault("ExecQuery", wmi_class)) return static_cast<HRESULT>(*fault);
    if (wmi_class == "Win32_IP4RouteTable") {
      objects = RouteObjects();
    } else if (wmi_class == "Win32_NetworkAdapterConfiguration") {
      // match still holds the index captured by the regex test above.
      objects = AdapterObjects(static_cast<LONG>(std::stol(match[1].str())));
    } else if (wmi_class == "Win32_BaseBoard") {
      objects.push_back({{FoldCase(L"SerialNumber"), ProfileOrDmi("hw.board_serial", "board_serial")},
                         {FoldCase(L"Product"), ProfileOrDmi("hw.board_product", "board_name")}});
    } else {
      // Reached only for the Win32_ComputerSystemProduct query.
      objects.push_back({{FoldCase(L"UUID"), ProfileOrDmi("hw.system_uuid", "product_uuid")}});
    }
    *enumerator = new WbemEnumerator(std::move(objects));
    return WBEM_S_NO_ERROR;
  }
};

class WbemLocator : public ComObject<IWbemLocator> {
 public:
  HRESULT ConnectServer(BSTR network_resource, BSTR, BSTR, BSTR, LONG, BSTR, IWbemContext*,
                        IWbemServices** services) override {
    if (!network_resource || !services) return E_INVALIDARG;
    *services = nullptr;
    // Faults are checked before the namespace, so a forced failure wins even for a wrong
    // namespace.
    if (auto fault = TakeFault("ConnectServer")) return static_cast<HRESULT>(*fault);
    // ROOT\CIMV2 is accepted in any letter case; the credentials and other arguments are ignored.
    if (!EqualsNoCase(network_resource, L"ROOT\\CIMV2")) return WBEM_E_INVALID_NAMESPACE;
    *services = new WbemServices();
    return WBEM_S_NO_ERROR;
  }
};

}  // namespace

void RegisterWmiClasses() {
  // Names the four interfaces for the COM layer, then registers a factory that builds a new
  // locator for each request and answers through its QueryInterface.
  RegisterInterfaceName(IWbemLocator::kIid, "IWbemLocator");
  RegisterInterfaceName(IWbemServices::kIid, "IWbemServices");
  RegisterInterfaceName(IEnumWbemClassObject::kIid, "IEnumWbemClassObject");
  RegisterInterfaceName(IWbemClassObject::kIid, "IWbemClassObject");
  RegisterComClass(CLSID_WbemLocator, "WbemLocator", [](const IID& iid, void** object) {
    return MakeComObject<WbemLocator>()->QueryInterface(iid, object);
  });
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, wchar_t*, DWORD, DWORD, void*, DWORD) {
  // Accepts any non-null proxy and changes nothing, unless a fault is forced.
  if (!proxy) return E_INVALIDARG;
  if (auto fault = TakeFault("CoSetProxyBlanket")) return static_cast<HRESULT>(*fault);
  return S_OK;
}

}  // namespace winhost
