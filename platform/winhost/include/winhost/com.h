#pragma once
// The host's COM model: per-thread apartments, the process-wide security call, minimal
// interfaces with reference counting, BSTR and VARIANT, and a class table that leads
// CoCreateInstance to the host back ends of each facility. There is no real COM.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <tuple>
#include <type_traits>

#include "winhost/errors.h"
#include "winhost/files.h"
#include "winhost/types.h"

namespace winhost {

// ---- GUIDs ----

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const GUID& guid);

// ---- Apartments ----

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

// S_OK for the first initialisation of the thread, S_FALSE for a further one in the same
// apartment mode (each counts and needs its CoUninitialize), RPC_E_CHANGED_MODE in the other
// mode (not counted). Fault "CoInitializeEx" answers with its code and counts nothing.
HRESULT CoInitializeEx(void* reserved, DWORD flags);
// Undoes one counted initialisation of the calling thread.
void CoUninitialize();

// What tests see of the calling thread: how many initialisations are open and in which mode.
struct ComApartmentState {
  int count = 0;
  bool multithreaded = false;
};
ComApartmentState GetComApartmentState();

// Process-wide, the first call wins (S_OK); every later one answers RPC_E_TOO_LATE.
// Fault "CoInitializeSecurity".
HRESULT CoInitializeSecurity(void* security_descriptor, LONG auth_services, void* auth_service_list,
                             void* reserved1, DWORD authn_level, DWORD imp_level, void* auth_list,
                             DWORD capabilities, void* reserved3);
// Forgets the security call so that the next one wins again (tests).
void ResetComSecurityForTesting();

// ---- Interfaces ----

struct IUnknown {
  static constexpr IID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Only the identity of IDispatch matters here; objects are reached by QueryInterface.
struct IDispatch : IUnknown {
  static constexpr IID kIid{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

 protected:
  ~IDispatch() = default;
};

// Owning interface pointer (Release on reset), in the manner of the platform's smart pointers.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr Attach(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }
  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out parameters: releases what is held and gives the slot.
  T** Put() {
    Reset();
    return &ptr_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // QueryInterface of what is held for U; an empty result when nothing is held or it fails.
  template <typename U>
  HRESULT As(ComPtr<U>& out) const {
    if (!ptr_) {
      out.Reset();
      return E_POINTER;
    }
    return ptr_->QueryInterface(U::kIid, out.PutVoid());
  }

 private:
  T* ptr_ = nullptr;
};

// Base for host objects: reference counting and QueryInterface over the listed interfaces
// (IUnknown always answers). Fault "QueryInterface" with the target given by
// InterfaceName(iid) lets tests refuse one interface of a chain.
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  template <typename I>
  bool Match(const IID& iid, void** object) {
    if (iid == I::kIid) {
      *object = static_cast<I*>(this);
      return true;
    }
    // An interface derived from IDispatch also answers for IDispatch.
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      if (iid == IDispatch::kIid) {
        *object = static_cast<IDispatch*>(static_cast<I*>(this));
        return true;
      }
    }
    return false;
  }

  std::atomic<ULONG> refs_{1};
};

// Creates a host object with one reference owned by the returned pointer.
template <typename T, typename... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>::Attach(new T(std::forward<Args>(args)...));
}

// The name under which a fault rule for QueryInterface targets an interface; interfaces
// register their names with RegisterInterfaceName (unregistered ones give the GUID text).
std::string InterfaceName(const IID& iid);
void RegisterInterfaceName(const IID& iid, const std::string& name);
// Consumes a fault rule "QueryInterface" for the interface; the code or S_OK.
HRESULT TakeQueryInterfaceFault(const IID& iid);

template <typename... Interfaces>
HRESULT ComObject<Interfaces...>::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (HRESULT fault = TakeQueryInterfaceFault(iid); fault != S_OK) return fault;
  if (iid == IUnknown::kIid) {
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    *object = static_cast<IUnknown*>(static_cast<First*>(this));
  } else if (!(Match<Interfaces>(iid, object) || ...)) {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// ---- Classes ----

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = 0x17;

// Makes a new object of a class and queries it for `iid`.
using ComClassFactory = std::function<HRESULT(const IID& iid, void** object)>;

// Puts a class in the table (replacing one of the same id). The host's own classes are registered
// by CoCreateInstance itself, on first use (see src/com-classes.h); tests add classes of their own.
void RegisterComClass(const CLSID& clsid, const std::string& name, ComClassFactory factory);

// REGDB_E_CLASSNOTREG for an unknown class; CO_E_NOTINITIALIZED when the thread has not
// initialised COM. Fault "CoCreateInstance" with the class name (as registered) as target.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);

// ---- BSTR ----

using BSTR = wchar_t*;
// Null when the allocation fails (fault "SysAllocString") or for a null text.
BSTR SysAllocString(const wchar_t* text);
BSTR SysAllocStringLen(const wchar_t* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// ---- VARIANT ----

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;

using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
using DATE = double;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    LONG lVal;
    BSTR bstrVal;
    VARIANT_BOOL boolVal;
    DATE date;
    IDispatch* pdispVal;
    IUnknown* punkVal;
  };
  VARIANT() : lVal(0) {}
};

void VariantInit(VARIANT* variant);
// Frees what the variant owns (a BSTR, an interface reference) and makes it VT_EMPTY.
HRESULT VariantClear(VARIANT* variant);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// Owning VARIANT holder that clears on destruction.
class ComVariant {
 public:
  ComVariant() = default;
  explicit ComVariant(LONG value);
  // Throws ComException(E_OUTOFMEMORY) when the string cannot be allocated.
  explicit ComVariant(const std::wstring& text);
  ComVariant(const ComVariant&) = delete;
  ComVariant& operator=(const ComVariant&) = delete;
  ~ComVariant() { VariantClear(&value_); }
  VARIANT* operator&() { return &value_; }
  const VARIANT& Get() const { return value_; }

 private:
  VARIANT value_;
};

// Owning BSTR holder. Throws ComException(E_OUTOFMEMORY) when the string cannot be allocated.
class ComBstr {
 public:
  ComBstr() = default;
  explicit ComBstr(const std::wstring& text);
  ComBstr(const ComBstr&) = delete;
  ComBstr& operator=(const ComBstr&) = delete;
  ~ComBstr() { SysFreeString(text_); }
  BSTR Get() const { return text_; }
  BSTR* Put() {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }
  std::wstring ToString() const { return text_ ? std::wstring(text_, SysStringLen(text_)) : std::wstring(); }

 private:
  BSTR text_ = nullptr;
};

// The helper library's failure for COM-side allocation errors; deliberately not a std::exception.
struct ComException {
  HRESULT result;
};

// ---- Dates ----

// OLE date (days since 1899-12-30, fraction = time of day) to calendar fields. FALSE for a
// date outside years 100..9999.
int VariantTimeToSystemTime(DATE time, SYSTEMTIME* system_time);

}  // namespace winhost
