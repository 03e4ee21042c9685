#pragma once
// Volumes of another file system: the host's files all lie on one Linux file system, so a test
// names the folders (a volume's root, or any folder) whose entries behave as on a FAT or exFAT
// volume. Such a volume takes no FileDispositionInfoEx flag but the deletion itself (87).
#include <string>
#include <vector>

namespace winhost {

// `folder` and all below it count as lying on a FAT volume, for every process on the root.
void AddFatFolder(const std::wstring& folder);
std::vector<std::wstring> GetFatFolders();

}  // namespace winhost
