#pragma once
// The behaviour file's JSON form, shared by the test program and the test support.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "winhost/testing/test-program.h"

namespace winhost::testing {

nlohmann::json BehaviourToJson(const TestProgramBehaviour& behaviour);
// Missing keys keep their defaults.
TestProgramBehaviour BehaviourFromJson(const nlohmann::json& json);

// "<root>/test-programs": behaviour and run files of the copies, outside the simulated machine's
// folders; WINHOST_TEST_PROGRAM_FOLDER names another one (for copies run as another Linux user,
// who may not enter the root). None without either.
inline constexpr const char* kTestProgramFolder = "test-programs";
std::optional<std::filesystem::path> TestProgramFolder(const char* root);

}  // namespace winhost::testing
