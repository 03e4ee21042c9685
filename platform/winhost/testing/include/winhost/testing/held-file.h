#pragma once
// Another program holding a file open, as an indexer, a virus scanner or a user's own program
// does: the host tool's `hold` (as a standard user with `--as`), open for reading and deletion,
// sharing everything, until this object goes.
#include <filesystem>
#include <optional>
#include <string>

#include "winhost/process.h"

namespace winhost::testing {

struct HoldingProgram {
  std::optional<std::wstring> user;  // a standard user of the machine; none: an elevated program
  bool clear_mark = false;           // clears a deletion mark as soon as one is set on the file
};

class HeldFile {
 public:
  // Returns once the file is held; throws std::runtime_error when the program ends first.
  HeldFile(const std::filesystem::path& file, const HoldingProgram& program);
  // Ends the program (its handle closes with it).
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  PROCESS_INFORMATION process_{};
};

}  // namespace winhost::testing
