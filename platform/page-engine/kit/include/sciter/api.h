#pragma once
// The process-wide engine function table: filled by the program's engine loader before any other
// engine call; every engine call of the program goes through it.
#include "page-engine/engine-api.h"

namespace sciter {

void set_api(const SciterFunctionTable* table);
// The installed table; null before the loader has run.
const SciterFunctionTable* api();

}  // namespace sciter
