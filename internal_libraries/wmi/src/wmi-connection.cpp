/*
 * Sets up a WMI connection and reads single properties through it. The WmiConnection constructor
 * initialises COM through com_, sets process security, creates a locator, connects to ROOT\CIMV2
 * and sets the proxy blanket. Each step that fails throws with its name and hex result.
 * QueryProperty runs one WQL query and copies one property of the first object into the caller's
 * VARIANT; a failed or empty query leaves VT_EMPTY instead of throwing.
 */
#include "wmi-connection.h"

#include <fmt/format.h>

#include <stdexcept>

#include "common_helpers/text.h"

WmiConnection::WmiConnection() : com_(winhost::COINIT_MULTITHREADED) {
  // Process-wide; whoever set it first wins, and later callers go on under those settings.
  const winhost::HRESULT security = winhost::CoInitializeSecurity(
      nullptr, -1, nullptr, nullptr, winhost::RPC_C_AUTHN_LEVEL_DEFAULT, winhost::RPC_C_IMP_LEVEL_IMPERSONATE,
      nullptr, winhost::EOAC_NONE, nullptr);
  // RPC_E_TOO_LATE means security was already set in this process, so it is accepted. Any other
  // failure throws.
  if (winhost::FAILED(security) && security != winhost::RPC_E_TOO_LATE) {
    throw std::runtime_error(fmt::format("failed to initialize COM security. error={:#x}", security));
  }

  winhost::ComPtr<winhost::IWbemLocator> locator;
  const winhost::HRESULT created = winhost::CoCreateInstance(
      winhost::CLSID_WbemLocator, nullptr, winhost::CLSCTX_INPROC_SERVER, winhost::IWbemLocator::kIid,
      locator.PutVoid());
  if (winhost::FAILED(created)) {
    throw std::runtime_error(fmt::format("failed to create WbemLocator instance. error={:#x}", created));
  }

  winhost::ComBstr name_space(L"ROOT\\CIMV2");
  const winhost::HRESULT connected = locator->ConnectServer(name_space.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                                            nullptr, services_.Put());
  if (winhost::FAILED(connected)) {
    throw std::runtime_error(fmt::format("failed to connect to ROOT\\CIMV2. error={:#x}", connected));
  }

  // The process-wide levels may have been chosen by another caller; this sets authentication and
  // impersonation on the services proxy itself.
  const winhost::HRESULT blanket = winhost::CoSetProxyBlanket(
      services_.Get(), winhost::RPC_C_AUTHN_WINNT, winhost::RPC_C_AUTHZ_NONE, nullptr,
      winhost::RPC_C_AUTHN_LEVEL_CALL, winhost::RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, winhost::EOAC_NONE);
  if (winhost::FAILED(blanket)) {
    throw std::runtime_error(fmt::format("failed to set proxy blanket. error={:#x}", blanket));
  }
}

// Releasing explicitly here means the release happens while com_ still holds COM initialised.
WmiConnection::~WmiConnection() { services_.Reset(); }

void QueryProperty(const WmiConnection& connection, const std::string& query, const std::wstring& property,
                   winhost::VARIANT* value) {
  // Initialised first so that every early return leaves `value` as VT_EMPTY.
  winhost::VariantInit(value);
  winhost::ComBstr language(L"WQL");
  // Building a ComBstr can throw winhost::ComException when allocation fails; that exception is
  // not caught here.
  winhost::ComBstr text(Utf8ToUtf16(query));
  winhost::ComPtr<winhost::IEnumWbemClassObject> enumerator;
  // RETURN_IMMEDIATELY makes ExecQuery return at once, so the waiting happens in Next under its
  // time limit.
  if (winhost::FAILED(connection.Services()->ExecQuery(
          language.Get(), text.Get(), winhost::WBEM_FLAG_FORWARD_ONLY | winhost::WBEM_FLAG_RETURN_IMMEDIATELY,
          nullptr, enumerator.Put()))) {
    return;
  }
  winhost::IWbemClassObject* first = nullptr;
  winhost::ULONG returned = 0;
  // The WMI service is another process: an answer that does not come in time counts as none.
  constexpr winhost::LONG kAnswerLimitMs = 30'000;
  // The result of Next is not checked; a timeout, a failure or an empty result all show up as no
  // object returned.
  enumerator->Next(kAnswerLimitMs, 1, &first, &returned);
  if (returned == 0 || !first) return;
  // Takes over the reference that Next returned, so the object is released when this function
  // leaves.
  auto object = winhost::ComPtr<winhost::IWbemClassObject>::Attach(first);
  winhost::ComVariant found;
  if (winhost::SUCCEEDED(object->Get(property.c_str(), 0, &found, nullptr, nullptr))) {
    // If Get fails, `value` keeps the VT_EMPTY it was given at the start.
    winhost::VariantCopy(value, &found.Get());
  }
}
