/*
 * Converts a test program's behaviour to JSON and back, and finds the folder that holds behaviour
 * and run files. The optional service-change and window parts are written only when set. Reading
 * starts from a default behaviour and overrides only the keys present, so a partial file still
 * parses.
 */
#include "test-program-behaviour.h"

#include <cstdlib>

namespace winhost::testing {

std::optional<std::filesystem::path> TestProgramFolder(const char* root) {
  // A non-empty environment variable takes precedence. Otherwise a null or empty root gives no
  // folder.
  if (const char* folder = std::getenv("WINHOST_TEST_PROGRAM_FOLDER"); folder && *folder) return folder;
  if (!root || !*root) return std::nullopt;
  return std::filesystem::path(root) / kTestProgramFolder;
}

nlohmann::json BehaviourToJson(const TestProgramBehaviour& behaviour) {
  nlohmann::json json = {
      {"exit_code", behaviour.exit_code}, {"sleep_ms", behaviour.sleep_ms}, {"unkillable", behaviour.unkillable},
      {"child_sleep_ms", behaviour.child_sleep_ms}};
  if (behaviour.service_change) {
    json["service_change"] = {{"name", behaviour.service_change->name},
                              {"state", behaviour.service_change->state},
                              {"delay_ms", behaviour.service_change->delay_ms}};
  }
  if (behaviour.window) {
    json["window"] = {{"title", behaviour.window->title},
                      {"close_after", behaviour.window->close_after},
                      {"exit_at_once", behaviour.window->exit_at_once}};
    // handle_file is written only when set, so reading leaves it unset when the key is absent.
    if (behaviour.window->handle_file) json["window"]["handle_file"] = behaviour.window->handle_file->string();
  }
  return json;
}

TestProgramBehaviour BehaviourFromJson(const nlohmann::json& json) {
  TestProgramBehaviour behaviour;
  behaviour.exit_code = json.value("exit_code", behaviour.exit_code);
  behaviour.sleep_ms = json.value("sleep_ms", behaviour.sleep_ms);
  behaviour.unkillable = json.value("unkillable", behaviour.unkillable);
  behaviour.child_sleep_ms = json.value("child_sleep_ms", behaviour.child_sleep_ms);
  if (json.contains("service_change")) {
    const auto& change = json["service_change"];
    // A service change with missing keys gets an empty name, state 1 and a delay of 0.
    behaviour.service_change = TestProgramServiceChange{change.value("name", ""), change.value("state", 1u),
                                                        change.value("delay_ms", 0)};
  }
  if (json.contains("window")) {
    const auto& window = json["window"];
    TestProgramWindow parsed;
    parsed.title = window.value("title", parsed.title);
    parsed.close_after = window.value("close_after", parsed.close_after);
    parsed.exit_at_once = window.value("exit_at_once", parsed.exit_at_once);
    if (window.contains("handle_file")) parsed.handle_file = window["handle_file"].get<std::string>();
    behaviour.window = parsed;
  }
  return behaviour;
}

}  // namespace winhost::testing
