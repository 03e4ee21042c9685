#pragma once
// Symbolic links and directory junctions. Both are reparse points: GetFileAttributesW and
// FindFirstFileW report FILE_ATTRIBUTE_REPARSE_POINT for them (with FILE_ATTRIBUTE_DIRECTORY when
// they lead to a folder); RemoveDirectoryW removes a link to a folder and DeleteFileW a link to a
// file, the link and never what it leads to. Path lookups go through them as Windows does.
//
// Where the host still differs from Windows: both are Linux symbolic links (a junction marked as
// one, so handles tell the two apart, file-handles.h), and a link whose target is gone counts as a
// file link.
#include <string>

#include "winhost/types.h"

namespace winhost {

constexpr DWORD SYMBOLIC_LINK_FLAG_DIRECTORY = 0x1;
constexpr DWORD SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE = 0x2;

// A symbolic link at `link` to `target` (absolute, or relative to the link's folder), as any
// account may make one in a folder it can write to. FALSE + 183 when anything is at `link`, 3 when
// its folder is missing, 87 for unknown flags or an empty target, 5 when denied. Fault
// "CreateSymbolicLinkW" (target: the link's path).
BOOL CreateSymbolicLinkW(const std::wstring& link, const std::wstring& target, DWORD flags);

// A directory junction at `link` to the existing folder `target` (an absolute path), as
// "mklink /J" makes it. FALSE + 183 anything at `link`, 3 missing folder of the link or no folder
// at `target`, 87 a relative target, 5 denied. Fault "CreateJunctionW" (the link's path).
BOOL CreateJunctionW(const std::wstring& link, const std::wstring& target);

// Makes the existing empty folder `folder` a mount point (a junction) to the existing folder
// `target` (an absolute path), as FSCTL_SET_REPARSE_POINT does: whoever may create entries in the
// folder may, so a fresh folder with inherited rights below ProgramData is any user's to turn.
// The folder keeps its owner; a handle open on it stays on the empty folder that was there
// (our rule: Windows' handle would see the junction). FALSE + 2/3 missing, 267 not a folder (a
// link included), 145 not empty, 3 no folder at `target`, 87 a relative target, 32 the folder is
// open without FILE_SHARE_WRITE (file-handles.h), 5 denied. Fault "SetMountPointW" (target: the folder).
BOOL SetMountPointW(const std::wstring& folder, const std::wstring& target);

// The root of the volume that holds `path` (absolute or relative to the current folder), with a
// final separator: the host root ("C:\") for a path inside it, "/" for any other. Nothing above
// the volume root can be a link a user planted. FALSE + 87 for an empty path.
BOOL GetVolumePathNameW(const std::wstring& path, std::wstring* volume_path);

}  // namespace winhost
