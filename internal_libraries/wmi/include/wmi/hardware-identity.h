#pragma once
// Hardware identifiers read through WMI. Each call runs its query on a thread of its own with its
// own COM initialisation, so the caller's apartment is never touched, and returns the value read
// or a copy of `default_value`. Only a thread that cannot be started throws (std::system_error).
#include <string>

// MAC address of the adapter that carries the first default route.
std::wstring GetMacAdress(const std::wstring& default_value);
std::wstring GetBaseBoardSerialNumber(const std::wstring& default_value);
std::wstring GetBaseBoardProduct(const std::wstring& default_value);
std::wstring GetComputerSystemProductUUID(const std::wstring& default_value);
