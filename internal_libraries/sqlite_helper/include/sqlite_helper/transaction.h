#pragma once
// A write transaction: everything after Begin stays only when Commit is called; a transaction
// left without Commit (an exception on the way) is rolled back.
#include "sqlite_helper/database.h"

namespace SqliteHelper {

class Transaction {
 public:
  // Takes the write lock at once (BEGIN IMMEDIATE), so no other writer slips in between.
  explicit Transaction(Database& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();

 private:
  Database& database_;
  bool open_ = true;
};

}  // namespace SqliteHelper
