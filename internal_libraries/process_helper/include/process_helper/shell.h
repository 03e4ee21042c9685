#pragma once
// Shell execution of a file, folder, program or address.
#include <cstdint>
#include <string>
#include <string_view>

namespace ProcessHelper::Shell {

// The verb of a shell execution.
enum class Action : std::int32_t { Edit = 0, Explore = 1, Find = 2, Open = 3, Print = 4, Runas = 5 };

struct CreationOptions {
  Action action = Action::Open;
  std::wstring what;        // file, folder, program or address
  std::wstring parameters;  // for a program; may be empty
  std::wstring directory;   // working folder; may be empty
  std::int32_t show = 0;    // show command of the started window
  bool wait = false;        // wait until the started process ends (at most 30 s)
  bool as_user = false;     // run through the desktop shell as the signed-in user (SpawnAsUser)
};

// The verb text; "unknown" for a value outside the enumeration.
std::wstring to_wstring(Action action);

// Canonicalises an address that begins with "https://" or "http://"; any other text, or one
// the system cannot canonicalise, comes back unchanged.
std::wstring EscapeUrl(std::wstring_view url);

// True when the shell started the execution (and, with `wait`, the process ended within 30 s);
// throws std::runtime_error otherwise.
bool Execute(const CreationOptions& options);

}  // namespace ProcessHelper::Shell
