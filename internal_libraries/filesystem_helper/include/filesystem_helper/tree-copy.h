#pragma once
// Elevated copy out of folders a standard user may be changing meanwhile: each source entry opened
// itself relative to its folder's handle (open-entry.h), checked and read through its own handle;
// each copy made relative to the target folder's handle. A name he swaps for a link during the
// copy yields the link, which is never gone through on either side.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "filesystem_helper/open-entry.h"

namespace FilesystemHelper {

// What a file's copy was given: its size and the SHA-256 of the bytes written.
struct CopiedFile {
  std::uint64_t size = 0;
  std::string sha256;
};

struct CopyRules {
  // Asked about each source entry (the top included) before anything of it is read; true leaves
  // it out, and the copy goes on without it. Not set: nothing is left out.
  std::function<bool(const OpenEntry& entry)> leave_out;
  // Asked about each source entry not left out before anything of it is read; false leaves it out
  // and fails the copy. Not set: every entry is accepted.
  std::function<bool(const OpenEntry& entry)> accept;
  // Told about a link met at or on the way to `path` (source or target side); the entry is left
  // out and the copy fails.
  std::function<void(const std::filesystem::path& path, const std::filesystem::path& link)> refuse_link;
  // Asked about each file's copy once it is whole, before it takes its name; false leaves the copy
  // out and fails the copy. Not set: every whole copy takes its name.
  std::function<bool(const OpenEntry& source, const CopiedFile& copied)> before_naming;
  // Told about each file's copy once it has taken its name.
  std::function<void(const OpenEntry& source, const CopiedFile& copied)> after_naming;
};

// The name a copy of `target` has until it is whole and has taken its name.
std::filesystem::path PassingName(const std::filesystem::path& target);

// Copies the file or folder `source` to `target`, entry by entry, never overwriting what is there
// (a file is written under a passing name and renamed into place once whole); the folders on the
// way to `target` are made where missing. An entry that cannot be copied fails the copy but not
// the others. False, with `error` set, when anything failed or was refused.
bool CopyWithoutOverwriting(const std::filesystem::path& source, const std::filesystem::path& target,
                            const CopyRules& rules, std::error_code& error);

}  // namespace FilesystemHelper
