#pragma once
// Shell folders, environment variables and fresh temporary folders.
#include <filesystem>
#include <string>

// The current path of a shell folder (CSIDL). Throws std::runtime_error
// "failed to get special folder path. error=<text>. csidl=<n>" when the shell refuses it.
std::wstring GetSpecialFolderPath(int csidl);

// The temporary folder joined with a new UUID; empty on any failure. Nothing is created.
std::filesystem::path GetUniqueTempPath();

// Creates `path` as a new folder usable by this account alone. False when the path is empty,
// when anything already exists there or when the creation fails: code run elevated from such a
// folder must not be swappable by others.
bool CreatePrivateFolder(const std::filesystem::path& path);

// The variable's value; empty when unset (an empty variable looks the same).
std::wstring GetEnvironmentVariableValue(const std::wstring& name);
