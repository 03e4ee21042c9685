#pragma once
// Shell links (.lnk shortcuts) to a program, written through the shell's link object.
#include <filesystem>
#include <string>

namespace FilesystemHelper::Link {

// Writes `link_path` pointing to `target_path`, with the working folder and the arguments when
// they are not empty. The COM work runs on a thread of its own, joined here. True when the file
// was saved; COM failures are logged and give false. No folder is created for the link.
bool Create(const std::filesystem::path& link_path, const std::filesystem::path& target_path,
            const std::filesystem::path& working_dir, const std::wstring& cmd_line);

}  // namespace FilesystemHelper::Link
