#pragma once
// Files and folders the run leaves in the temporary folder, handed to Windows to delete at the
// next restart, so that nothing of a killed run outlives it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace InstallerKernel {

// Marks `path` (which need not exist yet) for deletion at the next restart. Windows deletes in
// the order of marking: mark a folder after what it holds. A failed mark is logged only.
void DeleteAfterReboot(const std::filesystem::path& path);

// Whether `path` may be left for deletion at the restart: not when a standard user other than
// the account this program runs for owns it, or could swap a folder on the way for a link before
// then, or make one a mount point (the restart would delete in the link's target). A refusal is
// logged where it outlives the run (lasting-log.h); the entry is then left as it is. Not either
// when its owner or a folder on the way could not be read: logged in the run's log only.
bool MayDeleteAfterReboot(const std::filesystem::path& path);
// The same judgement, the refusals told apart: for good (logged where it outlives the run) or
// for want of a read (logged in the run's log only).
enum class RestartDeletion { kAllowed, kRefused, kUnknown };
RestartDeletion JudgeDeleteAfterReboot(const std::filesystem::path& path);

// The restart's deletion list as this run changes it, read at the first mark. Windows carries the
// deletions out in the list's order and skips a folder that is not empty by then, so every mark
// keeps each folder after everything marked below it, whichever run marked them: a path already
// pending before something marked below it, and every pending folder above a new mark, is taken
// back and marked again after it. A path stands in the list once.
class RestartDeletions {
 public:
  enum class Mark { kMarked, kAlreadyInPlace, kRefused };
  // Marks `path`, judged already (JudgeDeleteAfterReboot). kRefused, logged, when the host
  // refused the mark or a take-back: a folder left before what it holds stays at the restart.
  Mark Add(const std::filesystem::path& path);

 private:
  std::vector<std::wstring>& Pending();
  bool MarkAtTheEnd(const std::wstring& path);
  bool TakeBack(const std::wstring& marked);

  std::optional<std::vector<std::wstring>> pending_;
};

// Takes back every restart deletion at or below `places`: what this run has put there must not go
// at the restart (an uninstall marked the files in use). Throws when one cannot be taken back, so
// that nothing counts as installed that the restart would delete.
void KeepFromTheRestart(const std::vector<std::filesystem::path>& places);

}  // namespace InstallerKernel
