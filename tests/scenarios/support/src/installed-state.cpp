/*
 * Reads state back from the simulated machine. It gets shell-link fields from the lnkinfo command,
 * registry keys from a host-root dump and the recorded program starts for a file name, and it
 * waits until processes with a given executable name have ended. Quoted and Trimmed exist only to
 * turn ReadShellLink's shell call and output into fields.
 */
#include "scenarios/installed-state.h"

#include <sstream>
#include <thread>

#include "winhost/command-line.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace Scenarios {
namespace {

// Wraps the text in single quotes for the shell and rewrites each quote as '\'', e.g. a'b becomes
// 'a'\''b'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Trims spaces and tabs at both ends; text with nothing else gives an empty string.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::map<std::string, std::string> ReadShellLink(const std::filesystem::path& link) {
  // stderr is merged into the output. A nonzero exit status gives an empty map.
  const auto result = winhost::testing::RunCommand("lnkinfo " + Quoted(link.string()) + " 2>&1");
  std::map<std::string, std::string> fields;
  if (result.status != 0) return fields;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    // Splits at the first ": ". Only the name is trimmed, and a repeated name keeps its last
    // value.
    if (colon != std::string::npos) fields[Trimmed(line.substr(0, colon))] = line.substr(colon + 2);
  }
  return fields;
}

// Returns JSON null when the view or the key is absent. dump.at throws when the dump has no
// "registry" member. A key starting with a backslash also matches as the tail of a longer name,
// e.g. "\\Uninstall\\X" matches "HKLM\\...\\Uninstall\\X".
nlohmann::json RegistryKey(const nlohmann::json& dump, const std::string& view, const std::string& key) {
  const auto keys = dump.at("registry").find(view);
  if (keys == dump.at("registry").end()) return nullptr;
  for (const auto& [name, values] : keys->items()) {
    const bool suffix = key.starts_with("\\");
    if (name == key || (suffix && name.size() > key.size() && name.ends_with(key))) return values;
  }
  return nullptr;
}

std::vector<std::vector<std::string>> ProgramStarts(const std::string& file_name) {
  std::vector<std::vector<std::string>> starts;
  for (const auto& start : winhost::GetProcessStarts()) {
    const auto words = winhost::SplitCommandLine(start.command_line);
    // Only the file name of the first word is compared, and each match contributes its remaining
    // words.
    if (words.empty() || std::filesystem::path(winhost::ToUtf8(words.front())).filename() != file_name) continue;
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) arguments.push_back(winhost::ToUtf8(words[i]));
    starts.push_back(arguments);
  }
  return starts;
}

// Takes a process snapshot every 50 ms and compares executable names exactly. Returns true once
// none matches and false after the deadline; at least one check is made even for a zero timeout.
bool WaitForProgramsToEnd(const std::string& file_name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::wstring name = winhost::FromUtf8(file_name);
  for (;;) {
    bool running = false;
    winhost::HANDLE snapshot = winhost::CreateToolhelp32Snapshot(winhost::TH32CS_SNAPPROCESS, 0);
    winhost::PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (auto more = winhost::Process32FirstW(snapshot, &entry); more && !running;
         more = winhost::Process32NextW(snapshot, &entry)) {
      running = name == entry.szExeFile;
    }
    winhost::CloseHandle(snapshot);
    if (!running) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace Scenarios
