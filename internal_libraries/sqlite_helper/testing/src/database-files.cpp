/*
 * Builds SQLite files for tests as another program might leave them, whole or damaged. RunSql,
 * WriteIntoUnfoldedLog and LeaveAWriteCutShort write through SQLite's C API on a short-lived
 * Connection. NameASuperJournal, ClaimOriginalSize, LeadRootTo, DamagePageHolding and
 * LoopLastOverflowChain then patch journal or page bytes in place. The patchers read the whole
 * file, find header fields with the big-endian and varint readers below, and write back only the
 * changed bytes through WriteAt. Where a patcher needs a root page number, it asks a temporary
 * Connection that is closed before the file is read.
 */
#include "sqlite_helper/testing/database-files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "winhost/testing/test-files.h"

namespace SqliteHelper::testing {
namespace fs = std::filesystem;
namespace {

class Connection {
 public:
  // sqlite3_open creates the file when it is missing; on failure the handle it may still return is
  // closed before throwing.
  explicit Connection(const fs::path& database) {
    if (sqlite3_open(database.c_str(), &handle_) != SQLITE_OK) {
      sqlite3_close(handle_);
      throw std::runtime_error("cannot open " + database.string());
    }
  }
  ~Connection() { sqlite3_close(handle_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Execute(const std::string& sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    if (result != SQLITE_OK) throw std::runtime_error("cannot run " + sql + ": " + text);
  }
  // The first column of the first row as an integer; a statement that fails to compile or yields
  // no row throws.
  std::int64_t Number(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
      sqlite3_finalize(statement);
      throw std::runtime_error("cannot read " + sql);
    }
    const std::int64_t number = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return number;
  }
  sqlite3* handle() const { return handle_; }

 private:
  sqlite3* handle_ = nullptr;
};

// The header a hot journal starts with: LeaveAWriteCutShort checks for it, and NameASuperJournal
// appends it after the record it writes.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

std::string ReadAll(const fs::path& file) { return winhost::testing::ReadTextFile(file); }

// Opening for both reading and writing keeps the rest of the file, but the file must already
// exist; a failed seek or write surfaces through the stream check.
void WriteAt(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Big-endian: the bytes 00 00 10 00 give 4096.
std::uint32_t Big32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string Big32Bytes(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// SQLite's variable-length integer at `at`: its value and its length.
std::pair<std::uint64_t, std::size_t> Varint(const std::string& bytes, std::size_t at) {
  // Each of the first eight bytes adds 7 bits, most significant first, and a clear high bit ends
  // the number. For example, 0x81 0x00 gives 1 << 7 | 0 = 128 with length 2. A ninth byte adds all
  // 8 of its bits.
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + i]);
    value = value << 7 | (byte & 0x7f);
    if (!(byte & 0x80)) return {value, i + 1};
  }
  return {value << 8 | static_cast<unsigned char>(bytes[at + 8]), 9};
}

std::size_t PageSize(const std::string& file) {
  // The page size is the big-endian field at bytes 16 and 17 of the file header, where 0x10 0x00
  // gives 4096. The value 1 stands for 65536, which 16 bits cannot hold.
  const std::size_t size = static_cast<unsigned char>(file[16]) << 8 | static_cast<unsigned char>(file[17]);
  return size == 1 ? 65536 : size;
}

}  // namespace

void RunSql(const fs::path& database, const std::string& sql, const std::string& own_collation) {
  Connection connection(database);
  if (!own_collation.empty()) {
    // Compares right against left, so the order is reversed: "a" sorts after "b".
    const auto backwards = [](void*, int left_size, const void* left, int right_size, const void* right) {
      return std::string_view(static_cast<const char*>(right), static_cast<std::size_t>(right_size))
          .compare(std::string_view(static_cast<const char*>(left), static_cast<std::size_t>(left_size)));
    };
    sqlite3_create_collation(connection.handle(), own_collation.c_str(), SQLITE_UTF8, nullptr, backwards);
  }
  connection.Execute(sql);
}

void WriteIntoUnfoldedLog(const fs::path& database, const std::string& sql) {
  Connection connection(database);
  // With automatic checkpoints off and none on close, the committed writes stay in the -wal file
  // and the main file is left unchanged.
  connection.Execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  connection.Execute(sql);
}

void LeaveAWriteCutShort(const fs::path& database, const std::string& sql, bool spill) {
  const fs::path journal = fs::path(database) += "-journal";
  const fs::path caught = fs::path(database) += ".caught";
  {
    Connection connection(database);
    // A cache of one page spills the write's pages into the main file before it commits; without
    // syncing, the journal is hot from its first page on.
    connection.Execute((spill ? "PRAGMA cache_size=1; " : "PRAGMA synchronous=OFF; ") + std::string("BEGIN; ") + sql);
    // The database and its journal are copied while the transaction is still open. After the
    // rollback and close, the copies are renamed into place, so the database looks as if the
    // process died mid-write.
    fs::copy_file(database, caught, fs::copy_options::overwrite_existing);
    fs::copy_file(journal, fs::path(caught) += "-journal", fs::copy_options::overwrite_existing);
    connection.Execute("ROLLBACK");
  }
  fs::rename(caught, database);
  fs::rename(fs::path(caught) += "-journal", journal);
  // The copied journal must begin with the magic header, or SQLite would not treat it as hot;
  // otherwise this throws.
  const std::string head = ReadAll(journal).substr(0, sizeof kJournalMagic);
  if (!std::equal(std::begin(kJournalMagic), std::end(kJournalMagic), head.begin(), head.end(),
                  [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
    throw std::runtime_error("no hot journal beside " + database.string());
  }
}

void NameASuperJournal(const fs::path& journal, const fs::path& super_journal) {
  // At the journal's end: the lock page's number, the name, its length, its checksum (the sum of
  // its bytes as signed chars), the journal's magic.
  const std::string name = super_journal.string();
  std::uint32_t checksum = 0;
  // Each byte is summed as a signed char: "ab" gives 97 + 98 = 195.
  for (const char c : name) checksum += static_cast<std::uint32_t>(static_cast<signed char>(c));
  std::string record = Big32Bytes(0x40000000 / 4096 + 1) + name + Big32Bytes(static_cast<std::uint32_t>(name.size())) +
                       Big32Bytes(checksum);
  record.append(std::begin(kJournalMagic), std::end(kJournalMagic));
  // The record is appended after the journal's existing records, so the header and page records
  // stay as SQLite wrote them.
  std::ofstream(journal, std::ios::binary | std::ios::app).write(record.data(), static_cast<std::streamsize>(record.size()));
}

void ClaimOriginalSize(const fs::path& journal, std::uint64_t bytes) {
  // The header: magic, records, nonce, the database's pages before the write, sector and page size.
  const std::uint32_t page_size = Big32(ReadAll(journal), 24);
  WriteAt(journal, 16, Big32Bytes(static_cast<std::uint32_t>(bytes / page_size)));
}

void LeadRootTo(const fs::path& database, const std::string& table, const std::vector<int>& leaves) {
  const std::int64_t root = Connection(database).Number("SELECT rootpage FROM sqlite_schema WHERE name = '" + table + "'");
  const std::string file = ReadAll(database);
  const std::size_t page_size = PageSize(file);
  const std::size_t at = static_cast<std::size_t>(root - 1) * page_size;
  if (file[at] != 0x05) throw std::runtime_error("the root of " + table + " is no interior page");
  // Its children in key order: each cell's, then the right-most.
  const std::size_t cells = static_cast<unsigned char>(file[at + 3]) << 8 | static_cast<unsigned char>(file[at + 4]);
  std::vector<std::uint32_t> children;
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t pointer = at + 12 + 2 * i;
    children.push_back(Big32(file, at + (static_cast<unsigned char>(file[pointer]) << 8 |
                                         static_cast<unsigned char>(file[pointer + 1]))));
  }
  children.push_back(Big32(file, at + 8));
  // Each cell: its child, then its key (a one- or two-byte varint here), packed at the page's end.
  if (leaves.empty() || 12 + 8 * leaves.size() > page_size) throw std::runtime_error("no page holds so many children");
  std::string page(page_size, '\0');
  std::size_t content = page_size - static_cast<unsigned char>(file[20]);  // past the bytes reserved at its end
  // Each listed leaf but the last becomes a cell with key i + 1, packed backwards from the end of
  // the usable area. For example, leaves {0, 0, 2} give two cells that both point at leaf 0, with
  // keys 1 and 2, and leaf 2 becomes the right-most child.
  for (std::size_t i = 0; i + 1 < leaves.size(); ++i) {
    const auto key = static_cast<std::uint32_t>(i + 1);
    const std::string varint = key < 0x80 ? std::string(1, static_cast<char>(key))
                                           : std::string{static_cast<char>(0x80 | key >> 7), static_cast<char>(key & 0x7f)};
    const std::string cell = Big32Bytes(children.at(static_cast<std::size_t>(leaves[i]))) + varint;
    content -= cell.size();
    page.replace(content, cell.size(), cell);
    page[12 + 2 * i] = static_cast<char>(content >> 8);
    page[13 + 2 * i] = static_cast<char>(content & 0xff);
  }
  const std::size_t count = leaves.size() - 1;
  page[0] = 0x05;
  page[3] = static_cast<char>(count >> 8);
  page[4] = static_cast<char>(count & 0xff);
  page[5] = static_cast<char>(content >> 8);
  page[6] = static_cast<char>(content & 0xff);
  // Every byte not set here stays zero, so the page has no freeblocks and no fragmented bytes, and
  // its old cells are gone.
  page.replace(8, 4, Big32Bytes(children.at(static_cast<std::size_t>(leaves.back()))));
  WriteAt(database, at, page);
}

void DamagePageHolding(const fs::path& database, const std::string& marker) {
  const std::string file = ReadAll(database);
  // Only the first occurrence of the marker counts. Its offset is rounded down to its page: at
  // 9000 with 4096-byte pages, the write starts at 8192.
  const std::size_t at = file.find(marker);
  if (at == std::string::npos) throw std::runtime_error("no page of " + database.string() + " holds " + marker);
  const std::size_t page_size = PageSize(file);
  WriteAt(database, at / page_size * page_size, std::string(page_size, '\x55'));
}

void LoopLastOverflowChain(const fs::path& database, const std::string& table) {
  std::int64_t page = Connection(database).Number("SELECT rootpage FROM sqlite_schema WHERE name = '" + table + "'");
  const std::string file = ReadAll(database);
  const std::size_t page_size = PageSize(file);
  const std::size_t usable = page_size - static_cast<unsigned char>(file[20]);
  const auto page_at = [&](std::int64_t number) { return static_cast<std::size_t>(number - 1) * page_size; };
  // Down the right-most children to the leaf holding the last row.
  while (file[page_at(page)] == 0x05) page = Big32(file, page_at(page) + 8);
  if (file[page_at(page)] != 0x0d) throw std::runtime_error("no table leaf in " + database.string());
  const std::size_t header = page_at(page);
  const std::size_t cells = static_cast<unsigned char>(file[header + 3]) << 8 | static_cast<unsigned char>(file[header + 4]);
  // A leaf header is 8 bytes, so the last cell's pointer is the final entry after it.
  const std::size_t pointer = header + 8 + 2 * (cells - 1);
  const std::size_t cell = page_at(page) + (static_cast<unsigned char>(file[pointer]) << 8 |
                                            static_cast<unsigned char>(file[pointer + 1]));
  const auto [length, length_size] = Varint(file, cell);
  const auto rowid_size = Varint(file, cell + length_size).second;
  // The part in the cell, by SQLite's rule; a length that many overflow pages longer keeps it.
  const std::size_t max_local = usable - 35;
  const std::size_t min_local = (usable - 12) * 32 / 255 - 23;
  const std::size_t surplus = min_local + (length - min_local) % (usable - 4);
  const std::size_t local = surplus <= max_local ? surplus : min_local;
  // Only a 3-byte length varint is rewritten in place without moving the rowid, and 3 bytes hold
  // exactly 16384 to 2097151.
  if (length <= max_local || length_size != 3) throw std::runtime_error("the last row's length is not 16 KiB to 2 MiB");
  // Adding whole multiples of usable − 4 keeps the same remainder, so the local part is unchanged.
  // For 20000, (2097151 − 20000) / 4092 = 507, and 507 × 4092 + 20000 gives 2094644.
  const std::uint64_t claimed = length + ((1u << 21) - 1 - length) / (usable - 4) * (usable - 4);
  WriteAt(database, cell,
          {static_cast<char>(0x80 | (claimed >> 14)), static_cast<char>(0x80 | ((claimed >> 7) & 0x7f)),
           static_cast<char>(claimed & 0x7f)});
  // The first overflow page number follows the cell's local payload. Writing that number into its
  // own next-page field makes the chain return to it forever.
  const std::uint32_t first_overflow = Big32(file, cell + length_size + rowid_size + local);
  WriteAt(database, page_at(first_overflow), Big32Bytes(first_overflow));
}

}  // namespace SqliteHelper::testing
