#pragma once
// What every failing SQLite call of this library throws: the library's own message and code.
#include <stdexcept>
#include <string>

namespace SqliteHelper {

struct Error : std::runtime_error {
  Error(const std::string& message, int code) : std::runtime_error(message), code(code) {}
  int code;  // the SQLite result code
};

}  // namespace SqliteHelper
