#pragma once
#include "winhost/database.h"

namespace winhost {

// CREATE statements of the core tables.
extern const char* const kCoreSchema;

// The calling thread's connection with the core tables in place.
Database& HostDatabase();

}  // namespace winhost
