#pragma once
// SQLite files as another program may leave them, made by SQLite itself through its own C API,
// then edited byte by byte where only a fault or a hand could have made them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace SqliteHelper::testing {

// Runs `sql` on `database` (made when missing) with SQLite's C API; throws on a failure. With
// `own_collation`, a collation of that name is registered first, as the program that wrote the
// file does (it orders text backwards).
void RunSql(const std::filesystem::path& database, const std::string& sql, const std::string& own_collation = "");

// Runs `sql` on `database`, switched to WAL mode, and leaves it only in the "-wal" log (with its
// index "-shm"): the program still running, or ended without folding its log back.
void WriteIntoUnfoldedLog(const std::filesystem::path& database, const std::string& sql);

// Leaves beside `database` the hot "-journal" of a write of `sql` cut short (the program killed in
// the middle of it). With `spill`, the write's pages are partly in the main file already; without,
// the main file is still as the last commit left it.
void LeaveAWriteCutShort(const std::filesystem::path& database, const std::string& sql, bool spill = true);

// Writes into the hot `journal` that its transaction spans several databases whose super-journal
// is `super_journal`: SQLite reads that file once it has rolled the journal back, and deletes it.
void NameASuperJournal(const std::filesystem::path& journal, const std::filesystem::path& super_journal);

// Writes into the hot `journal` that the database it rolls back held `bytes` (in whole pages) before
// the write: SQLite sets the database to that size as it rolls the journal back.
void ClaimOriginalSize(const std::filesystem::path& journal, std::uint64_t bytes);

// Rewrites the root page of `table` (an interior page) so that its children are, in order, the
// table's leaves (counted from 0 in key order) that `leaves` lists: a leaf listed twice is read
// twice, one not listed not at all.
void LeadRootTo(const std::filesystem::path& database, const std::string& table, const std::vector<int>& leaves);

// Overwrites the page of `database` that holds `marker` with bytes no page holds.
void DamagePageHolding(const std::filesystem::path& database, const std::string& marker);

// Makes the overflow chain of the last row of `table` (a row too long for its page, at least
// 16 KiB) run back into its first page, the row claiming the longest length its cell can say
// (about 2 MiB).
void LoopLastOverflowChain(const std::filesystem::path& database, const std::string& table);

}  // namespace SqliteHelper::testing
