#pragma once
// The packed pages served under "this://app/" (a zip of the ui folder), part of the program's
// read-only data. Linked in from the build's page archive (tests link their own pages).
#include <cstdint>
#include <span>

std::span<const std::uint8_t> GetPageArchive();
