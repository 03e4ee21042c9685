#pragma once
// The native API's result codes that more than one facility returns.
#include <cstdint>

namespace winhost {

using NTSTATUS = std::int32_t;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);

}  // namespace winhost
