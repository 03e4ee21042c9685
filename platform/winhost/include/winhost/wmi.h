#pragma once
// WMI on the simulated machine: the WbemLocator class (CoCreateInstance), ROOT\CIMV2 and the
// five WQL queries the product asks, answered from the machine profile.
//
// Profile keys (values: plain text, "(null)" for VT_NULL, "(i4)N" or "(bstr)text" to force a type):
// - "hw.default_routes": the interface indexes of the default routes of type 4, ";"-separated,
//   in the order WMI returns them (empty: no default route);
// - "hw.adapters": "index,MAC,enabled" entries, ";"-separated (enabled "1" or "0": IPEnabled);
// - "hw.board_serial", "hw.board_product", "hw.system_uuid".
// A new root holds fixed identifiers (host-root.h). A removed key (RemoveProfileValue) takes this
// machine's real identifiers: routes from /proc/net/route, adapters from /sys/class/net, board
// and product from /sys/class/dmi/id (VT_NULL where unreadable).
//
// Faults: "CoCreateInstance" (target "WbemLocator"), "ConnectServer", "CoSetProxyBlanket",
// "ExecQuery" (target: the WMI class of the query), "WbemNext" (no object: the code is ignored).
#include <string>

#include "winhost/com.h"

namespace winhost {

constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr LONG WBEM_INFINITE = -1;
constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041016);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017);

constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

using CIMTYPE = LONG;
struct IWbemContext;

struct IWbemClassObject : IUnknown {
  static constexpr IID kIid{0xdc12a681, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
  // A copy of the property's value (the caller clears it); WBEM_E_NOT_FOUND for an unknown name.
  virtual HRESULT Get(const wchar_t* name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;

 protected:
  ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : IUnknown {
  static constexpr IID kIid{0x027947e1, 0xd731, 0x11ce, {0xa3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  // Up to `count` objects; WBEM_S_FALSE when fewer were left.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

struct IWbemServices : IUnknown {
  static constexpr IID kIid{0x9556dc99, 0x828c, 0x11cf, {0xa3, 0x7e, 0x00, 0xaa, 0x00, 0x32, 0x40, 0xc7}};
  // Language "WQL" and one of the known query texts, else WBEM_E_INVALID_QUERY(_TYPE).
  virtual HRESULT ExecQuery(BSTR language, BSTR query, LONG flags, IWbemContext* context,
                            IEnumWbemClassObject** enumerator) = 0;

 protected:
  ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown {
  static constexpr IID kIid{0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
  // Only "ROOT\CIMV2" (any case); WBEM_E_INVALID_NAMESPACE otherwise.
  virtual HRESULT ConnectServer(BSTR network_resource, BSTR user, BSTR password, BSTR locale, LONG security_flags,
                                BSTR authority, IWbemContext* context, IWbemServices** services) = 0;

 protected:
  ~IWbemLocator() = default;
};

inline constexpr CLSID CLSID_WbemLocator{0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

// Registers the WbemLocator class once; every file that includes this header calls it at start,
// which also keeps the class in programs linked against the static host library.
bool RegisterWmiClasses();
inline const bool wmi_classes_registered = RegisterWmiClasses();

// Sets the security of an interface proxy; accepted for any interface. Fault "CoSetProxyBlanket".
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authn_service, DWORD authz_service, wchar_t* principal_name,
                          DWORD authn_level, DWORD imp_level, void* auth_info, DWORD capabilities);

}  // namespace winhost
