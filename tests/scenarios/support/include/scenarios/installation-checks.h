#pragma once
// What a finished installation must hold, checked from the machine's state: the version folder
// against the archive it came from, and the links against the files they point at.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Scenarios {

// The archive's file entries that `folder` does not hold byte for byte (missing, short, other
// bytes); empty when the folder holds them all.
std::vector<std::string> EntriesNotInFolder(const std::filesystem::path& archive, const std::filesystem::path& folder);

// Every shell link (".lnk") on the machine, in any folder of the host root.
std::vector<std::filesystem::path> LinksOnMachine();

// The links whose target is no existing file (a link that cannot be read counts as broken).
std::vector<std::filesystem::path> BrokenLinks();
// The same without the uninstall links, which a seeded product leads at a setup program its
// version folder does not hold.
std::vector<std::filesystem::path> BrokenAppLinks();

// The program each of the product's items that stands names, by item: "desktop link", "start
// menu link", "start menu uninstall link", "install folder link", "log-on task", "uninstall entry"
// (its "DisplayIcon"), "uri command" (the program it starts). A link that cannot be read names an
// empty path.
std::map<std::string, std::filesystem::path> ItemPrograms();

// Files that a link's write left under its passing name, anywhere on the machine.
std::vector<std::filesystem::path> LeftoverLinkWrites();

// New files of settings writes that never replaced their file ("<name>.<uuid>.tmp"), anywhere in
// the product's data folder.
std::vector<std::filesystem::path> LeftoverSettingsWrites();

}  // namespace Scenarios
