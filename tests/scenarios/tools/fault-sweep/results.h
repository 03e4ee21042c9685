#pragma once
// The results folder: per run its record (points, the undisturbed machines, the run's log), per
// point a folder with its verdict and what it rests on. A point with a verdict is judged.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace FaultSweep {

std::filesystem::path RunFolder(const std::filesystem::path& results, const std::string& run);
std::filesystem::path RecordFile(const std::filesystem::path& results, const std::string& run);
std::filesystem::path PointFolder(const std::filesystem::path& results, const std::string& point_id);
std::filesystem::path VerdictFile(const std::filesystem::path& results, const std::string& point_id);

// The run's name of a point id ("update-0042": "update").
std::string RunOfPoint(const std::string& point_id);

// Written whole or not at all (a new file renamed over the old), so a stopped sweep leaves no
// half verdict.
void WriteWhole(const std::filesystem::path& path, const std::string& text);
nlohmann::json ReadJson(const std::filesystem::path& path);

}  // namespace FaultSweep
