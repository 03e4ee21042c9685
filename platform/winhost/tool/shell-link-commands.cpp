// "links": the .lnk files below the host root (or a folder) with what they point to; also in "show".
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "winhost/host-root.h"
#include "winhost/shell-links.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {
namespace fs = std::filesystem;

// One line per link: "<path relative to the root> -> <target> [<arguments>] (in <folder>)".
std::vector<std::string> LinkLines(const fs::path& folder) {
  std::vector<std::string> lines;
  std::error_code error;
  auto root = HostRoot();
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || FoldCase(FromPath(it->path().extension())) != L".LNK") continue;
    auto relative = fs::relative(it->path(), root, error).string();
    auto link = ReadShellLink(it->path());
    if (!link) {
      lines.push_back(relative + " (not a readable link)");
      continue;
    }
    std::string line = relative + " -> " + ToUtf8(link->target);
    if (!link->arguments.empty()) line += " " + ToUtf8(link->arguments);
    if (!link->working_directory.empty()) line += " (in " + ToUtf8(link->working_directory) + ")";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

int Links(const Arguments& words) {
  Expect(words.size() <= 1, "links [FOLDER]");
  for (const auto& line : LinkLines(words.empty() ? HostRoot() : fs::path(words[0]))) std::cout << line << "\n";
  return 0;
}

void ShowLinks() {
  auto lines = LinkLines(HostRoot());
  if (lines.empty()) return;
  std::cout << "== links\n";
  for (const auto& line : lines) std::cout << "  " << line << "\n";
}

const CommandGroup link_commands({{"links", "links [FOLDER]   (.lnk files with target, arguments, folder)", Links}});
const ShowSectionRegistration links_section(60, ShowLinks);

// Link path relative to the root -> what it says (null for a file that is no readable link).
const JsonSectionRegistration links_json("links", [] {
  nlohmann::json links = nlohmann::json::object();
  std::error_code error;
  auto root = HostRoot();
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || FoldCase(FromPath(it->path().extension())) != L".LNK") continue;
    auto& entry = links[fs::relative(it->path(), root, error).generic_string()];
    if (auto link = ReadShellLink(it->path())) {
      entry = {{"target", ToUtf8(link->target)},
               {"arguments", ToUtf8(link->arguments)},
               {"working_directory", ToUtf8(link->working_directory)}};
    }
  }
  return links;
});

}  // namespace
}  // namespace winhost::tool
