#pragma once
// The common data folder (company \ product) holds what the elevated program trusts: the log,
// the settings stores, the record, statistics and markers. Below ProgramData any user may create
// entries, so every run first makes the product folder the administrators' alone and the company
// folder theirs (other products of the company keep their folders there as they are).
#include <string>
#include <vector>

// Secures the product folder and its company folder (filesystem_helper/folder-security.h).
// Returns the lines to log once the log is open; throws when the folders cannot be secured.
std::vector<std::string> SecureDataFolder();
