#pragma once
// The behaviour file's JSON form, shared by the test program and the test support.
#include <nlohmann/json.hpp>

#include "winhost/testing/test-program.h"

namespace winhost::testing {

nlohmann::json BehaviourToJson(const TestProgramBehaviour& behaviour);
// Missing keys keep their defaults.
TestProgramBehaviour BehaviourFromJson(const nlohmann::json& json);

// "<root>/test-programs": behaviour and run files of the copies, outside the simulated machine's folders.
inline constexpr const char* kTestProgramFolder = "test-programs";

}  // namespace winhost::testing
