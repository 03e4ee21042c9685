/*
 * Emulates the COM runtime that host programs call. It keeps an apartment count per thread, a
 * process-wide security flag, and tables of classes and interface names keyed by GUID text under
 * tables_mutex. It also provides BSTR allocation with a byte-length header, VARIANT lifetime
 * helpers and OLE date conversion. CoCreateInstance and InterfaceName first make sure every host
 * class has registered. Many calls consult TakeFault first, so a test can make them fail with a
 * chosen HRESULT.
 */
#include "winhost/com.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "com-classes.h"
#include "winhost/faults.h"

namespace winhost {
namespace {

// Counts the CoInitializeEx calls not yet balanced and keeps the model chosen by the first one.
struct Apartment {
  int count = 0;
  bool multithreaded = false;
};
// Each thread has its own apartment state, as in COM.
thread_local Apartment apartment;

std::atomic<bool> security_initialised{false};

struct ComClass {
  std::string name;
  ComClassFactory factory;
};

std::mutex tables_mutex;
std::map<std::string, ComClass>& Classes() {
  // The maps are never destroyed, so they stay usable however late a static object registers or
  // looks up a class.
  static auto* classes = new std::map<std::string, ComClass>();
  return *classes;
}
std::map<std::string, std::string>& InterfaceNames() {
  static auto* names = new std::map<std::string, std::string>();
  return *names;
}

// The allocation of a BSTR: its length in bytes before the text, as the platform keeps it.
struct BstrHeader {
  // Holds the length in bytes, not characters; SysStringLen divides it back.
  std::uint32_t bytes;
};

}  // namespace

std::string GuidToString(const GUID& guid) {
  char text[40];
  // Uppercase hex in braces: 38 characters plus the null fit the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

HRESULT CoInitializeEx(void*, DWORD flags) {
  if (auto fault = TakeFault("CoInitializeEx")) return static_cast<HRESULT>(*fault);
  // Without COINIT_APARTMENTTHREADED the thread joins the multithreaded apartment.
  bool multithreaded = (flags & COINIT_APARTMENTTHREADED) == 0;
  if (apartment.count == 0) {
    apartment = {1, multithreaded};
    return S_OK;
  }
  // A later call with the other model fails and leaves the count unchanged; a call with the same
  // model is counted and returns S_FALSE.
  if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
  ++apartment.count;
  return S_FALSE;
}

void CoUninitialize() {
  // Extra CoUninitialize calls past zero are ignored.
  if (apartment.count > 0) --apartment.count;
}

ComApartmentState GetComApartmentState() { return {apartment.count, apartment.multithreaded}; }

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  if (auto fault = TakeFault("CoInitializeSecurity")) return static_cast<HRESULT>(*fault);
  // exchange makes only the first call in the process succeed; later calls get RPC_E_TOO_LATE
  // until ResetComSecurityForTesting.
  return security_initialised.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

void ResetComSecurityForTesting() { security_initialised = false; }

std::string InterfaceName(const IID& iid) {
  RegisterHostComClasses();  // their interface names too
  auto key = GuidToString(iid);
  std::lock_guard lock(tables_mutex);
  auto it = InterfaceNames().find(key);
  // An unknown IID is named by its GUID text.
  return it == InterfaceNames().end() ? key : it->second;
}

void RegisterInterfaceName(const IID& iid, const std::string& name) {
  std::lock_guard lock(tables_mutex);
  InterfaceNames()[GuidToString(iid)] = name;
}

HRESULT TakeQueryInterfaceFault(const IID& iid) {
  if (auto fault = TakeFault("QueryInterface", InterfaceName(iid))) return static_cast<HRESULT>(*fault);
  return S_OK;
}

void RegisterComClass(const CLSID& clsid, const std::string& name, ComClassFactory factory) {
  std::lock_guard lock(tables_mutex);
  Classes()[GuidToString(clsid)] = {name, std::move(factory)};
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  RegisterHostComClasses();
  ComClass found;
  {
    std::lock_guard lock(tables_mutex);
    auto it = Classes().find(GuidToString(clsid));
    if (it == Classes().end()) return REGDB_E_CLASSNOTREG;
    // The entry is copied so the factory runs after the lock is released.
    found = it->second;
  }
  // The order of checks decides the result: an unregistered class gives REGDB_E_CLASSNOTREG even
  // when a fault is armed, and the fault comes before the apartment and aggregation checks.
  if (auto fault = TakeFault("CoCreateInstance", found.name)) return static_cast<HRESULT>(*fault);
  if (apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  return found.factory(iid, object);
}

BSTR SysAllocStringLen(const wchar_t* text, UINT length) {
  if (TakeFault("SysAllocString")) return nullptr;
  // Layout is a header followed by length + 1 characters, and the caller gets a pointer past the
  // header. With a 4-byte wchar_t, a length of 3 takes 4 + 16 bytes and the header holds 12.
  auto* block = static_cast<char*>(::operator new(sizeof(BstrHeader) + (length + 1) * sizeof(wchar_t), std::nothrow));
  if (!block) return nullptr;
  reinterpret_cast<BstrHeader*>(block)->bytes = static_cast<std::uint32_t>(length * sizeof(wchar_t));
  auto* chars = reinterpret_cast<wchar_t*>(block + sizeof(BstrHeader));
  // Null text gives a zero-filled string of the requested length.
  if (text) std::memcpy(chars, text, length * sizeof(wchar_t));
  else std::memset(chars, 0, length * sizeof(wchar_t));
  chars[length] = L'\0';
  return chars;
}

BSTR SysAllocString(const wchar_t* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
  // Steps back over the header to the block that operator new returned.
  if (text) ::operator delete(reinterpret_cast<char*>(text) - sizeof(BstrHeader));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  // The length comes from the header, so embedded nulls are counted.
  return reinterpret_cast<BstrHeader*>(reinterpret_cast<char*>(text) - sizeof(BstrHeader))->bytes / sizeof(wchar_t);
}

void VariantInit(VARIANT* variant) {
  variant->vt = VT_EMPTY;
  variant->lVal = 0;
}

HRESULT VariantClear(VARIANT* variant) {
  if (!variant) return E_INVALIDARG;
  switch (variant->vt) {
    // Frees or releases whatever the variant owns, then resets it to VT_EMPTY.
    case VT_BSTR: SysFreeString(variant->bstrVal); break;
    case VT_DISPATCH:
      if (variant->pdispVal) variant->pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (variant->punkVal) variant->punkVal->Release();
      break;
    default: break;
  }
  VariantInit(variant);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  // Self-copy returns early; otherwise clearing the destination would free the source's string.
  if (destination == source) return S_OK;
  VariantClear(destination);
  // The shallow copy suffices for value types; a BSTR gets its own copy and interfaces get an
  // AddRef.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    // On failure the destination stays VT_EMPTY, because it was cleared above.
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (source->vt == VT_DISPATCH && source->pdispVal) {
    source->pdispVal->AddRef();
  } else if (source->vt == VT_UNKNOWN && source->punkVal) {
    source->punkVal->AddRef();
  }
  *destination = copy;
  return S_OK;
}

ComVariant::ComVariant(LONG value) {
  value_.vt = VT_I4;
  value_.lVal = value;
}

ComVariant::ComVariant(const std::wstring& text) {
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) throw ComException{E_OUTOFMEMORY};
  value_.vt = VT_BSTR;
  value_.bstrVal = copy;
}

ComBstr::ComBstr(const std::wstring& text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
  if (!text_) throw ComException{E_OUTOFMEMORY};
}

int VariantTimeToSystemTime(DATE time, SYSTEMTIME* system_time) {
  // Years 100 to 9999, as the platform accepts them.
  if (!system_time || !(time >= -657434.0 && time < 2958466.0)) return FALSE;
  // The fraction is the time of day whatever the sign of the day number.
  double whole = std::trunc(time);
  // The fraction is rounded to whole seconds, and a round-up to a full day carries into the day.
  // For example, 1.9999999 becomes day 2 at 00:00:00, and -1.9999999 becomes day -2.
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(time - whole) * 86400.0));
  auto days = static_cast<std::int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += time < 0 ? -1 : 1;
  }
  // Civil date from days since 1970-01-01 (1899-12-30 lies 25569 days before), proleptic Gregorian.
  std::int64_t since_epoch = days - 25569;
  // Days are shifted so years start on 1 March, and split into 400-year eras of 146097 days. For
  // example, 25569.5 gives since_epoch 0, era 4, doe 135080, yoe 369, doy 306, mp 10, which is
  // 1970-01-01 at 12:00:00.
  std::int64_t z = since_epoch + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<std::int64_t>(z - era * 146097);
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  system_time->wYear = static_cast<WORD>(y);
  system_time->wMonth = static_cast<WORD>(m);
  system_time->wDay = static_cast<WORD>(d);
  // Sunday is 0. Adding 7 keeps a negative remainder non-negative before the Thursday offset.
  std::int64_t weekday = (since_epoch % 7 + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  system_time->wDayOfWeek = static_cast<WORD>(weekday);
  system_time->wHour = static_cast<WORD>(seconds / 3600);
  system_time->wMinute = static_cast<WORD>(seconds / 60 % 60);
  system_time->wSecond = static_cast<WORD>(seconds % 60);
  system_time->wMilliseconds = 0;
  return TRUE;
}

}  // namespace winhost
