/*
 * Reads four hardware identifiers from WMI, each on a thread made for the call. Each public
 * function logs its default and hands QueryOnOwnThread a body. QueryOnOwnThread starts a thread,
 * builds a WmiConnection on it and runs the body, which writes into a result that starts as the
 * default. The body overwrites that result only when the property has the expected type, so an
 * unset or odd property keeps the default. The MAC address takes two queries: the route table
 * gives an interface index, which then selects the adapter configuration.
 */
#include "wmi/hardware-identity.h"

#include <fmt/format.h>

#include <cwctype>
#include <functional>
#include <thread>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "wmi-connection.h"

namespace {

using winhost::VT_BSTR;
using winhost::VT_I4;

using QueryBody = std::function<void(const WmiConnection&, std::wstring& result)>;

// Copies exactly SysStringLen characters, so the length comes from the BSTR and not from a
// terminator; a null bstrVal gives an empty string.
std::wstring TextOf(const winhost::VARIANT& value) {
  return value.bstrVal ? std::wstring(value.bstrVal, winhost::SysStringLen(value.bstrVal)) : std::wstring();
}

// Runs `body` on a new thread with its own COM and connection and waits for it. Failures keep
// the default and are logged with the caller's message.
std::wstring QueryOnOwnThread(const std::wstring& default_value, const char* error_message, const QueryBody& body) {
  // The thread captures `result` by reference, which is valid only because join() returns before
  // this function does.
  std::wstring result = default_value;
  // A fresh thread lets WmiConnection initialise COM as multithreaded without touching the
  // caller's apartment. Exceptions must be caught inside, because one escaping a std::thread
  // function calls std::terminate.
  std::thread([&] {
    try {
      WmiConnection connection;
      body(connection, result);
    } catch (const std::exception& e) {
      // fmt::runtime is needed because the message is a runtime pointer rather than a compile-time
      // format; its single {} takes e.what().
      LOG_ERROR(fmt::runtime(error_message), e.what());
    } catch (const winhost::ComException& e) {
      // A COM text could not be allocated: treated like any other failed query.
      LOG_ERROR(fmt::runtime(error_message), fmt::format("out of memory. error={:#x}", e.result));
    }
  }).join();
  return result;
}

// The text of a VT_BSTR property, else nothing.
void ReadText(const WmiConnection& connection, const char* query, const wchar_t* property, std::wstring& result) {
  // QueryProperty leaves VT_EMPTY when the query fails or finds nothing, so the type check below
  // also covers those cases.
  winhost::ComVariant value;
  QueryProperty(connection, query, property, &value);
  // Any other type leaves the default in place, for example a null-valued property or an integer
  // Product such as 5.
  if (value.Get().vt == VT_BSTR) result = TextOf(value.Get());
}

// Case-insensitive prefix test. "NONE-00:11" lowercases its first four characters to "none" and
// matches; "Non" has only three characters, so the size check rejects it and the value is kept.
bool StartsWithNone(const std::wstring& text) {
  constexpr std::wstring_view kNone = L"none";
  if (text.size() < kNone.size()) return false;
  for (std::size_t i = 0; i < kNone.size(); ++i) {
    if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i]))) != kNone[i]) return false;
  }
  return true;
}

}  // namespace

// The InterfaceIndex comes from the first row of the default-route query. With routes 7 and then
// 12 listed, index 7 is taken, and its adapter's MAC is returned.
std::wstring GetMacAdress(const std::wstring& default_value) {
  LOG_DEBUG("default_value={}", Utf16ToUtf8(default_value));
  return QueryOnOwnThread(default_value, "failed to get mac address. error={}",
                          [](const WmiConnection& connection, std::wstring& result) {
                            winhost::ComVariant index;
                            QueryProperty(connection,
                                          "SELECT * FROM Win32_IP4RouteTable WHERE Destination = '0.0.0.0' AND Type=4",
                                          L"InterfaceIndex", &index);
                            // Without a route, or with an index of another type such as a string,
                            // the second query is skipped and the default stays.
                            if (index.Get().vt != VT_I4) return;
                            winhost::ComVariant mac;
                            QueryProperty(connection,
                                          fmt::format("SELECT * FROM Win32_NetworkAdapterConfiguration WHERE "
                                                      "IPEnabled=TRUE AND InterfaceIndex={}",
                                                      index.Get().lVal),
                                          L"MACAddress", &mac);
                            // Adapter values that begin with "none", in any case, are treated as
                            // having no MAC address.
                            if (mac.Get().vt == VT_BSTR && !StartsWithNone(TextOf(mac.Get()))) {
                              result = TextOf(mac.Get());
                            }
                          });
}

std::wstring GetBaseBoardSerialNumber(const std::wstring& default_value) {
  LOG_DEBUG("default_value={}", Utf16ToUtf8(default_value));
  return QueryOnOwnThread(default_value, "failed to get base board serial number. error={}",
                          [](const WmiConnection& connection, std::wstring& result) {
                            ReadText(connection, "SELECT * FROM Win32_BaseBoard", L"SerialNumber", result);
                          });
}

std::wstring GetBaseBoardProduct(const std::wstring& default_value) {
  LOG_DEBUG("default_value={}", Utf16ToUtf8(default_value));
  return QueryOnOwnThread(default_value, "failed to get base board product. error={}",
                          [](const WmiConnection& connection, std::wstring& result) {
                            ReadText(connection, "SELECT * FROM Win32_BaseBoard", L"Product", result);
                          });
}

std::wstring GetComputerSystemProductUUID(const std::wstring& default_value) {
  LOG_DEBUG("default_value={}", Utf16ToUtf8(default_value));
  return QueryOnOwnThread(default_value, "failed to get computer system product UUID. error={}",
                          [](const WmiConnection& connection, std::wstring& result) {
                            ReadText(connection, "SELECT * FROM Win32_ComputerSystemProduct", L"UUID", result);
                          });
}
