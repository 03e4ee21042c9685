#pragma once
// Page archives (zip) opened from memory.
#include <cstdint>

#include "page-engine/engine-api.h"

namespace page_engine {

HSARCHIVE OpenArchive(const std::uint8_t* data, std::uint32_t size);
// Case-insensitive; "<path>.js" when "<path>" is missing. The bytes live until the archive closes.
int GetArchiveItem(HSARCHIVE archive, const char16_t* path, const std::uint8_t** data, std::uint32_t* size);
int CloseArchive(HSARCHIVE archive);

}  // namespace page_engine
