#pragma once
// A connection to the local ROOT\CIMV2 namespace for the lifetime of one query thread.
#include <string>

#include "process_helper/com-initializer.h"
#include "winhost/wmi.h"

class WmiConnection {
 public:
  // Initialises COM (multithreaded) and its security, connects and sets the proxy blanket.
  // Throws std::runtime_error with the failing step and its result.
  WmiConnection();
  ~WmiConnection();
  WmiConnection(const WmiConnection&) = delete;
  WmiConnection& operator=(const WmiConnection&) = delete;

  winhost::IWbemServices* Services() const { return services_.Get(); }

 private:
  ComInitializer com_;  // declared first: COM is uninitialised after the services are released
  winhost::ComPtr<winhost::IWbemServices> services_;
};

// The property of the first object the query returns, in `value` (VT_EMPTY when the query
// failed or found nothing). May throw winhost::ComException when a COM text cannot be allocated.
void QueryProperty(const WmiConnection& connection, const std::string& query, const std::wstring& property,
                   winhost::VARIANT* value);
