#include "test-program-behaviour.h"

namespace winhost::testing {

nlohmann::json BehaviourToJson(const TestProgramBehaviour& behaviour) {
  nlohmann::json json = {
      {"exit_code", behaviour.exit_code}, {"sleep_ms", behaviour.sleep_ms}, {"unkillable", behaviour.unkillable}};
  if (behaviour.window) {
    json["window"] = {{"title", behaviour.window->title}, {"close_after", behaviour.window->close_after}};
    if (behaviour.window->handle_file) json["window"]["handle_file"] = behaviour.window->handle_file->string();
  }
  return json;
}

TestProgramBehaviour BehaviourFromJson(const nlohmann::json& json) {
  TestProgramBehaviour behaviour;
  behaviour.exit_code = json.value("exit_code", behaviour.exit_code);
  behaviour.sleep_ms = json.value("sleep_ms", behaviour.sleep_ms);
  behaviour.unkillable = json.value("unkillable", behaviour.unkillable);
  if (json.contains("window")) {
    const auto& window = json["window"];
    TestProgramWindow parsed;
    parsed.title = window.value("title", parsed.title);
    parsed.close_after = window.value("close_after", parsed.close_after);
    if (window.contains("handle_file")) parsed.handle_file = window["handle_file"].get<std::string>();
    behaviour.window = parsed;
  }
  return behaviour;
}

}  // namespace winhost::testing
