#pragma once
// Paths compared as Windows compares them: letter case ignored, "/" and "\" alike, repeated and
// trailing separators and "." elements ignored. A path spelled another way names the same folder
// on Windows, so a byte-wise comparison would take one folder for two.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// `text` with letter case folded the way Windows ignores it in names: every character of the Basic
// Multilingual Plane by Unicode's simple case folding ("Дом.txt" and "ДОМ.TXT" fold alike). Equal
// folded names are one name to Windows.
std::wstring FoldWindowsCase(std::wstring_view text);

bool IsSameWindowsPath(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` is `folder` or lies inside it ("...\Backup2" is not inside "...\Backup").
bool IsSameOrInsideWindowsPath(const std::filesystem::path& path, const std::filesystem::path& folder);

// When the UTF-8 path `path` is `folder` or lies inside it: the rest of `path` after the folder,
// in the path's own spelling (empty, or beginning with a separator); else nothing.
std::optional<std::string> WindowsPathRestAfter(std::string_view path, const std::filesystem::path& folder);
