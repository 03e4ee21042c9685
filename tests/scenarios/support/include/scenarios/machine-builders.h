#pragma once
// Builders of the product's machine states for whole-program scenarios. Each seeds the current
// host root (a winhost::testing::ScopedHostRoot) in one call, with the names, keys and folders the
// setup program looks for; the options say where a scenario departs from the usual state.
// Programs they start are copies of the host's test program (winhost/testing/test-program.h)
// and end with the host root.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winhost/testing/test-program.h"

namespace Scenarios {

// ---- The current product, as its setup program leaves it ----

struct InstalledProduct {
  std::string version = "11.0.20575.1481";
  std::optional<std::filesystem::path> install_dir;  // default: <ProgramW6432 or Program Files (x86)>/Quenmark/Gearwise
  bool create_desktop_shortcut = true;
  bool launch_app = true;
  std::string install_id = "5f0c2a9e-3b71-4d8a-9e64-1c2d3e4f5a6b";
  std::int64_t install_date = 1'700'000'000;  // seconds since 1970 (2023-11-14)
  bool task = true;                           // the log-on task
  bool links = true;                          // desktop (when chosen), Start menu and install-folder links
  bool setup_copy = false;                    // the built setup program as <version folder>/installer.exe
};

struct Installation {
  std::filesystem::path install_dir;
  std::filesystem::path version_dir;  // install_dir / version: Gearwise.exe (a test program) and its files
};

// "app-info", the version folder, the uninstall entry, the URI scheme, the product key
// ("installed"), the log-on task and the links.
Installation SeedInstalledProduct(const InstalledProduct& product = {});
// A version folder an update killed after its record left below the install folder ("Gearwise.exe"
// in it), named in that update's note "old-versions"; returns the folder.
std::filesystem::path SeedLeftVersionFolder(const Installation& installation, const std::string& version);

// The desktop application running: a "Gearwise.exe" copy of the test program with a window whose
// handle it keeps in the settings file "desktop", closing after `close_after` WM_CLOSE (0: never).
struct DesktopApplication {
  std::filesystem::path program;  // where its "Gearwise.exe" lies, usually Installation::version_dir / "Gearwise.exe"
  int close_after = 1;
  bool unkillable = false;
  bool exit_at_once = false;  // ends as it takes the closing WM_CLOSE, leaving its handle behind
};
// Starts it and waits for its window; returns its process id.
int StartDesktopApplication(const DesktopApplication& application);
// The settings file "desktop" the application keeps its window handle in.
std::filesystem::path DesktopSettingsFile();

// ---- The older MSI-based edition (Telmoor) ----

enum class ServiceStop { AtOnce, AfterDelay, Never };

// Its own product folder: Program Files (x86)/Telmoor/Gearwise.
std::filesystem::path OlderMsiEditionFolder();

struct OlderMsiEdition {
  std::string version = "10.2.0.12";                      // the product's "VersionString" as dotted text
  std::string product_code = "{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}";
  std::optional<std::filesystem::path> install_location;  // default: Program Files (x86)/Telmoor/Gearwise
  std::string installation_id = "8d3e2f1a-7c6b-4a59-b8e7-0f1e2d3c4b5a";  // empty: no id file
  bool service = true;                                    // "Gearwise Service" running
  ServiceStop service_stop = ServiceStop::AtOnce;         // what its "service-controller.exe" does
  int service_stop_delay_ms = 3000;
  bool run_values = true;                                 // "Gearwise" and "Quen Mark Gearwise" under HKLM ...\Run (64-bit)
  // The removal's results, one per call (Windows Installer codes: 0, 3010, 1603, 1618, ...).
  std::vector<unsigned> removal_results = {0};
  bool removal_removes_install_location = true;
  // Its package also owns items under this product's names, which its removal takes away: the
  // desktop shortcut, the Start-menu folder and the URI scheme's key.
  bool owns_product_items = false;
};
void SeedOlderMsiEdition(const OlderMsiEdition& edition = {});

// ---- The older Varn products ----

struct VarnGearwise {
  std::string url_params = "partner=varn&campaign=7";  // "URLParams2" of its per-user key
  bool running = true;                                 // "QuenmarkGearwise.exe" and "KVRSchedule.exe"
  bool common_desktop_link = true;
  bool user_desktop_link = false;
  std::optional<std::string> uri_scheme;               // its URI scheme's class key under HKCU, when given
};
void SeedVarnGearwise(const VarnGearwise& varn = {});

struct Sweepora {
  // Where its files lie, as the "InstallLocation" of its Uninstall key; default:
  // Program Files (x86)/Sweepora.
  std::optional<std::filesystem::path> install_location;
  bool running = true;  // "Sweepora.exe" and "SWPNotifications.exe"
  std::optional<std::string> uri_scheme;
  // The "InstallLocation" text when it says something else than where its files lie.
  std::optional<std::string> install_location_text;
};
void SeedSweepora(const Sweepora& sweepora = {});

// ---- Links a standard user planted ----

// What a planted link leads to: `target`, made with the file "kept.txt" in it, which no run may
// delete or overwrite.
struct PlantedLink {
  std::filesystem::path link;
  std::filesystem::path target;
};
// Makes `link` a directory junction to `target`, replacing whatever lay at `link`; returns the pair.
PlantedLink PlantJunction(const std::filesystem::path& link, const std::filesystem::path& target);

// Starts a copy of the test program at `path` (which it creates) and waits until it runs.
int StartTestProgram(const std::filesystem::path& path, const winhost::testing::TestProgramBehaviour& behaviour);

}  // namespace Scenarios
