#pragma once
// Shell links (.lnk shortcuts) to a program, written through the shell's link object.
#include <filesystem>
#include <optional>
#include <string>

namespace FilesystemHelper::Link {

// Writes `link_path` pointing to `target_path`, with the working folder and the arguments when
// they are not empty. The link is saved whole under its passing name first and then takes its
// own name in one rename, so that a reader (or a kill) finds the old link or the new one, never
// part of one. The COM work runs on a thread of its own, joined here. True when the link stands;
// failures are logged and give false, with the old link (if any) as it was and no passing file
// left. No folder is created for the link.
bool Create(const std::filesystem::path& link_path, const std::filesystem::path& target_path,
            const std::filesystem::path& working_dir, const std::wstring& cmd_line);

// Where Create saves the link before it takes its name: beside it, under a name that no reader
// or removal of links takes for a link ("<name>.partial"). Whatever stands there (a killed write's
// leftover, a link another program planted) is removed as itself by the next Create of the same
// link, which then makes the file new; it never writes through an entry it did not make.
std::filesystem::path PassingPath(const std::filesystem::path& link_path);

// The target the link at `link_path` names; empty when there is no link there or it cannot be
// read (logged). Read on a thread of its own, as Create writes.
std::optional<std::filesystem::path> ReadTarget(const std::filesystem::path& link_path);

}  // namespace FilesystemHelper::Link
