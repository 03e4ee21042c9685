// "service add NAME STATE", "service list", and the services section of "show".
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "winhost/services.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {

constexpr const char* kUsage = "service add NAME STATE | service list   (STATE 1 stopped .. 4 running .. 7 paused)";

const char* StateName(DWORD state) {
  static const char* const names[] = {"stopped",          "start pending", "stop pending", "running",
                                      "continue pending", "pause pending", "paused"};
  return state >= 1 && state <= 7 ? names[state - 1] : "unknown";
}

std::string Line(const ServiceRecord& service) {
  return ToUtf8(service.name) + " " + std::to_string(service.state) + " " + StateName(service.state) +
         (service.marked_for_delete ? " (marked for deletion)" : "");
}

int Service(const Arguments& words) {
  Expect(!words.empty(), kUsage);
  if (words[0] == "add") {
    Expect(words.size() == 3, kUsage);
    DWORD state = 0;
    try {
      state = static_cast<DWORD>(std::stoul(words[2]));
    } catch (const std::exception&) {
    }
    Expect(state >= 1 && state <= 7, kUsage);
    AddService(FromUtf8(words[1]), state);
    return 0;
  }
  Expect(words[0] == "list" && words.size() == 1, kUsage);
  for (const auto& service : ListServices()) std::cout << Line(service) << "\n";
  return 0;
}

void ShowServices() {
  auto services = ListServices();
  if (services.empty()) return;
  std::cout << "== services\n";
  for (const auto& service : services) std::cout << "  " << Line(service) << "\n";
}

const CommandGroup service_commands({{"service", kUsage, Service}});
const ShowSectionRegistration services_section(30, ShowServices);
const JsonSectionRegistration services_json("services", [] {
  nlohmann::json services = nlohmann::json::object();
  for (const auto& service : ListServices()) {
    services[ToUtf8(service.name)] = {{"state", StateName(service.state)}, {"marked_for_delete", service.marked_for_delete}};
  }
  return services;
});

}  // namespace
}  // namespace winhost::tool
