// The MSI-based predecessor's service controller as tests and scenarios need it.
//
//   service-controller.exe --stop-service
//
// stops "Gearwise Service" through the host at once. When a file "service-controller.delay-ms"
// lies beside the program and holds a number of milliseconds, the service is only marked
// stop-pending and a helper left behind stops it that much later, after this program has ended,
// as a real service takes its time to stop.
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "winhost/host-root.h"
#include "winhost/services.h"

extern char** environ;

namespace {

constexpr wchar_t kServiceName[] = L"Gearwise Service";

int StopLater(const std::string& milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(milliseconds)));
  // The test that made the root may be gone; a stale helper must not make a new one.
  const char* root = std::getenv(winhost::kRootVariable);
  if (!root || !std::filesystem::exists(root)) return 0;
  winhost::SetServiceState(kServiceName, winhost::SERVICE_STOPPED);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 3 && command == "--stop-later") return StopLater(argv[2]);
  if (argc != 2 || command != "--stop-service") return 87;

  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::ifstream delay_file(self.parent_path() / "service-controller.delay-ms");
  long long delay = 0;
  if (!(delay_file >> delay) || delay <= 0) {
    winhost::SetServiceState(kServiceName, winhost::SERVICE_STOPPED);
    return 0;
  }
  winhost::SetServiceState(kServiceName, winhost::SERVICE_STOP_PENDING);
  std::string program = self.string(), later = "--stop-later", milliseconds = std::to_string(delay);
  char* helper_argv[] = {program.data(), later.data(), milliseconds.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, helper_argv, environ) == 0 ? 0 : 1;
}
