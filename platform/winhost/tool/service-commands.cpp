// "service add NAME STATE", "service list", and the services section of "show".
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "winhost/services.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {

constexpr const char* kServiceUsage = "service add NAME STATE | service list   (STATE 1 stopped .. 4 running .. 7 paused)";

// States 1 to 7 map in order onto the names: 4 gives names[3], "running"; zero or anything above 7
// gives "unknown".
const char* StateName(DWORD state) {
  static const char* const names[] = {"stopped",          "start pending", "stop pending", "running",
                                      "continue pending", "pause pending", "paused"};
  return state >= 1 && state <= 7 ? names[state - 1] : "unknown";
}

// E.g. "Spooler 4 running", with a suffix when the record is marked for deletion.
std::string Line(const ServiceRecord& service) {
  return ToUtf8(service.name) + " " + std::to_string(service.state) + " " + StateName(service.state) +
         (service.marked_for_delete ? " (marked for deletion)" : "");
}

int Service(const Arguments& words) {
  Expect(!words.empty(), kServiceUsage);
  if (words[0] == "add") {
    Expect(words.size() == 3, kServiceUsage);
    // ParseNumber is given 7 and 1, matching the 1 to 7 range in the usage text.
    const auto state = static_cast<DWORD>(ParseNumber(words[2], "STATE", 7, 1));
    AddService(FromUtf8(words[1]), state);
    return kExitDone;
  }
  // Anything other than "add" must be exactly "list" with no further words.
  Expect(words[0] == "list" && words.size() == 1, kServiceUsage);
  for (const auto& service : ListServices()) std::cout << Line(service) << "\n";
  return 0;
}

void ShowServices() {
  auto services = ListServices();
  // The section is left out of show entirely when there are no services.
  if (services.empty()) return;
  std::cout << "== services\n";
  for (const auto& service : services) std::cout << "  " << Line(service) << "\n";
}

const CommandGroup service_commands({{"service", kServiceUsage, Service}});
const ShowSectionRegistration services_section(30, ShowServices);
const JsonSectionRegistration services_json("services", [] {
  nlohmann::json services = nlohmann::json::object();
  for (const auto& service : ListServices()) {
    // The JSON keeps the state's name, not its number.
    services[ToUtf8(service.name)] = {{"state", StateName(service.state)}, {"marked_for_delete", service.marked_for_delete}};
  }
  return services;
});

}  // namespace
}  // namespace winhost::tool
