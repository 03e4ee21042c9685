#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "filesystem_helper/tree-copy.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "logging/testing/log-capture.h"
#include "sqlite_helper/database.h"
#include "sqlite_helper/testing/database-files.h"
#include "step-test-support.h"
#include "winhost/links.h"
#include "winhost/testing/test-files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using winhost::testing::ReadTextFile;
using winhost::testing::WriteTextFile;

class Migration : public testing::StepTest {
 protected:
  fs::path OldBackup() const { return OldProgramData() / "Backup"; }
  fs::path NewBackup() const { return ProgramData() / "Backup"; }
  fs::path OldDatabase() const { return OldProgramData() / "settings" / "drivers-backup.sqlite"; }
  fs::path NewDatabase() const { return ProgramData() / "settings" / "drivers-backup.sqlite"; }

  // The desktop application's database as it may be found: the declared columns plus one it
  // added later, and a row for each kind of path.
  void MakeBackupDatabase(const std::vector<std::string>& paths) {
    fs::create_directories(OldDatabase().parent_path());
    SqliteHelper::Database database(OldDatabase(), SqliteHelper::Database::Open::kCreate);
    database.Execute(
        "CREATE TABLE backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, timestamp INTEGER "
        "NOT NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL, "
        "note TEXT)");
    auto insert = database.Prepare(
        "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size, note) "
        "VALUES(?1, 1700000000, ?2, 3, 4096, ?3)");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      insert.Bind(1, "backup " + std::to_string(i));
      insert.Bind(2, paths[i]);
      insert.Bind(3, "note " + std::to_string(i));
      insert.Run();
    }
  }

  // Every row of the migrated database, all columns, as "id|name|timestamp|path|count|size|note".
  std::vector<std::string> Rows() {
    SqliteHelper::Database database(NewDatabase());
    auto select = database.Prepare("SELECT * FROM backups ORDER BY id");
    std::vector<std::string> rows;
    while (select.Step()) {
      std::string row;
      for (int column = 0; column < 7; ++column) row += (column ? "|" : "") + select.ColumnText(column);
      rows.push_back(row);
    }
    return rows;
  }

  void StoreBackupPath(const std::string& json_value) {
    WriteTextFile(OldProgramData() / "settings" / "driver-manager",
                  "{\"drivers_backup_directory_path\": " + json_value + "}");
  }

  static std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }
};

TEST_F(Migration, CopiesTheThreeFoldersWithoutOverwritingAndDropsUnusedSettings) {
  WriteTextFile(OldProgramData() / "settings" / "scan", "old scan");
  WriteTextFile(OldProgramData() / "settings" / "shared", "old");
  WriteTextFile(ProgramData() / "settings" / "shared", "new");
  WriteTextFile(OldProgramData() / "settings" / "ff-configs", "old flags");
  WriteTextFile(OldProgramData() / "settings" / "original-partner-params", "{}");
  WriteTextFile(OldProgramData() / "Drivers" / "net" / "driver.inf", "inf");
  WriteTextFile(GetMsiBasedGwUserDataDir() / "settings" / "language", "English");
  WriteTextFile(OldBackup() / "2023-01-01" / "driver.cab", "cab");

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());

  EXPECT_EQ(ReadTextFile(ProgramData() / "settings" / "scan"), "old scan");
  EXPECT_EQ(ReadTextFile(ProgramData() / "settings" / "shared"), "new");
  EXPECT_EQ(ReadTextFile(ProgramData() / "Drivers" / "net" / "driver.inf"), "inf");
  EXPECT_EQ(ReadTextFile(GetAppDataSettingsDir() / "language"), "English");
  EXPECT_EQ(ReadTextFile(NewBackup() / "2023-01-01" / "driver.cab"), "cab");
  EXPECT_FALSE(fs::exists(ProgramData() / "settings" / "ff-configs"));
  EXPECT_FALSE(fs::exists(ProgramData() / "settings" / "original-partner-params"));
  EXPECT_TRUE(fs::exists(OldProgramData() / "settings" / "scan"));  // the predecessor's removal deletes it
}

TEST_F(Migration, NothingToCarryOverIsNoFailure) {
  Logging::testing::LogCapture log;
  WriteTextFile(ProgramData() / "settings" / "ff-configs" / "kept", "a folder with content stays");
  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(log.Count("old path doesn't exist. skipping migration."), 3);
  EXPECT_TRUE(log.Has("debug: stored_backup_path="));
  EXPECT_TRUE(log.Contains("old backup directory doesn't exist. skipping migration."));
  EXPECT_TRUE(fs::exists(ProgramData() / "settings" / "ff-configs" / "kept"));
  EXPECT_FALSE(fs::exists(ProgramData() / "settings" / "backup"));
}

TEST_F(Migration, RewritesOnlyRowsInsideTheOldBackupFolderAndKeepsEveryOtherValue) {
  const std::string old_dir = OldBackup().string();
  const std::string new_dir = NewBackup().string();
  MakeBackupDatabase({old_dir, old_dir + "/a", old_dir + "\\b", old_dir + "2/a", old_dir + "2\\a", "/elsewhere/Backup"});
  WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());

  EXPECT_THAT(Rows(), ::testing::ElementsAre(
                          "1|backup 0|1700000000|" + new_dir + "|3|4096|note 0",
                          "2|backup 1|1700000000|" + new_dir + "/a|3|4096|note 1",
                          "3|backup 2|1700000000|" + new_dir + "\\b|3|4096|note 2",
                          "4|backup 3|1700000000|" + old_dir + "2/a|3|4096|note 3",
                          "5|backup 4|1700000000|" + old_dir + "2\\a|3|4096|note 4",
                          "6|backup 5|1700000000|/elsewhere/Backup|3|4096|note 5"));
  // Run again: nothing more to rewrite.
  const auto rows = Rows();
  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(Rows(), rows);
}

// Only the predecessor's rows come over, into this product's own table: its triggers, views and
// indexes never do (here a trigger that would refuse the rows' rewrite).
TEST_F(Migration, OnlyTheOlderDatabasesRowsComeOver) {
  const std::string old_dir = OldBackup().string();
  MakeBackupDatabase({old_dir + "/1", old_dir + "/2"});
  {
    SqliteHelper::Database database(OldDatabase());
    database.Execute(
        "CREATE TRIGGER refuse_second BEFORE UPDATE ON backups WHEN OLD.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"
        "CREATE VIEW listed AS SELECT name FROM backups; CREATE INDEX by_name ON backups(name)");
  }
  fs::create_directories(OldBackup() / "1");

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());

  EXPECT_THAT(Rows(), ::testing::ElementsAre("1|backup 0|1700000000|" + NewBackup().string() + "/1|3|4096|note 0",
                                             "2|backup 1|1700000000|" + NewBackup().string() + "/2|3|4096|note 1"));
  SqliteHelper::Database database(NewDatabase());
  auto objects = database.Prepare("SELECT name FROM sqlite_schema ORDER BY name");
  std::vector<std::string> names;
  while (objects.Step()) names.push_back(objects.ColumnText(0));
  EXPECT_EQ(names, (std::vector<std::string>{"backups", "sqlite_sequence"}));
}

// The rewrite of this product's rows is one transaction: a failure midway (here a trigger the
// person's own database holds) changes no row.
TEST_F(Migration, ErrorMidwayThroughTheRowsChangesNoRow) {
  const std::string old_dir = OldBackup().string();
  MakeBackupDatabase({old_dir + "/1", old_dir + "/2", old_dir + "/3"});
  fs::create_directories(NewDatabase().parent_path());
  fs::copy_file(OldDatabase(), NewDatabase());
  SqliteHelper::Database(NewDatabase())
      .Execute("CREATE TRIGGER refuse_third BEFORE UPDATE ON backups WHEN OLD.id = 3 "
               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  Logging::testing::LogCapture log;

  EXPECT_FALSE(action_.UpdateBackupDatabasePaths(OldBackup(), NewBackup()));

  EXPECT_TRUE(log.Contains("error: failed to update backup database paths. error=disk I/O error"));
  for (const auto& row : Rows()) EXPECT_NE(row.find(old_dir + "/"), std::string::npos) << row;
}

// A database that can't be read whole: kept as it was, byte for byte, in a folder of its own; the
// rows read before the fault are carried, into this product's own table; the migration finishes,
// and a later one keeps it once.
struct UnreadableDatabase {
  const char* name;
  std::function<void(const fs::path& database)> make;
  std::vector<std::string> rows;  // the rows carried, as Rows() gives them without the id ({new}: the new Backup)
};

void PrintTo(const UnreadableDatabase& row, std::ostream* out) { *out << row.name; }

class MigrationOfAnUnreadableDatabase : public Migration, public ::testing::WithParamInterface<UnreadableDatabase> {};

TEST_P(MigrationOfAnUnreadableDatabase, KeepsItAsItWasAndFinishes) {
  fs::create_directories(OldDatabase().parent_path());
  GetParam().make(OldDatabase());
  WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");
  const std::string bytes = ReadTextFile(OldDatabase());
  Logging::testing::LogCapture log;

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());

  std::vector<std::string> rows;
  for (const auto& row : Rows()) rows.push_back(row.substr(row.find('|') + 1));
  std::vector<std::string> expected = GetParam().rows;
  for (auto& row : expected) row.replace(row.find("{new}"), 5, NewBackup().string());
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(log.Contains("error: msi based gw backup database can't be read whole, kept as it was. path=" +
                           OldDatabase().string() + ". kept_dir=" + (ProgramData() / "msi-based-gw-database").string()));
  const auto kept_folders = [this] {
    std::vector<fs::path> folders(fs::directory_iterator(ProgramData() / "msi-based-gw-database"), {});
    return folders;
  };
  ASSERT_EQ(kept_folders().size(), 1u);
  EXPECT_EQ(ReadTextFile(kept_folders()[0] / "drivers-backup.sqlite"), bytes);
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());

  fs::remove(NewDatabase());
  ClearMsiBasedGwDataRecord();
  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(kept_folders().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    States, MigrationOfAnUnreadableDatabase,
    ::testing::Values(
        UnreadableDatabase{"NotADatabase", [](const fs::path& database) { WriteTextFile(database, std::string(2048, 'n')); }, {}},
        UnreadableDatabase{"BackupsIsAView",
                           [](const fs::path& database) {
                             SqliteHelper::Database(database, SqliteHelper::Database::Open::kCreate)
                                 .Execute("CREATE VIEW backups(id, directory_path) AS WITH RECURSIVE n(i) AS (SELECT 1 "
                                          "UNION ALL SELECT i + 1 FROM n) SELECT i, 'x' FROM n");
                           },
                           {}},
        UnreadableDatabase{"ATableOfAnotherShape",
                           [](const fs::path& database) {
                             SqliteHelper::Database(database, SqliteHelper::Database::Open::kCreate)
                                 .Execute("CREATE TABLE backups(id INTEGER PRIMARY KEY, path TEXT); INSERT INTO backups VALUES(1, 'x')");
                           },
                           {}},
        UnreadableDatabase{"ADamagedPage",
                           [](const fs::path& database) {
                             const std::string readable = (database.parent_path().parent_path() / "Backup" / "a").string();
                             SqliteHelper::Database(database, SqliteHelper::Database::Open::kCreate)
                                 .Execute("CREATE TABLE backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT, "
                                          "timestamp INTEGER, directory_path TEXT, drivers_count INTEGER, drivers_size "
                                          "INTEGER); INSERT INTO backups(name, directory_path) VALUES('readable', '" +
                                          readable + "'), ('damaged', printf('%.2500c', 'x') || 'damaged here' || printf('%.7500c', 'x'))");
                             // The first of its overflow pages: the rest of its chain is lost.
                             SqliteHelper::testing::DamagePageHolding(database, "damaged here");
                           },
                           {"readable|0|{new}/a|0|0|"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The predecessor stored the backup folder as it was given, and the desktop application wrote its
// rows with that same spelling: any spelling Windows takes for the default folder is the default,
// and its rows are moved to the new folder (or the predecessor's removal would delete their backups).
TEST_F(Migration, StoredBackupFolderIsTheDefaultWhateverItsSpellingOrType) {
  const auto windows_separators = [](std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  };
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  const std::string spelled = OldBackup().string();
  struct Row {
    const char* name;
    nlohmann::json stored;   // "drivers_backup_directory_path"
    std::string row_folder;  // the folder as the database rows spell it
    const char* rest;        // after the folder in the rows, kept as written
  };
  const Row rows[] = {
      {"default spelling", spelled, spelled, "/a"},
      {"trailing separator", spelled + "/", spelled, "/a"},
      {"other case", (OldProgramData() / "BACKUP").string(), (OldProgramData() / "BACKUP").string(), "\\a"},
      {"backslashes", windows_separators(spelled), windows_separators(spelled), "\\a"},
      {"case and separators", lower(windows_separators(spelled)) + "\\", lower(windows_separators(spelled)), "/a\\b"},
      {"not a string", 42, spelled, "/a"},
      {"empty", "", spelled, "/a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(ProgramData());
    StoreBackupPath(row.stored.dump());
    MakeBackupDatabase({row.row_folder + row.rest, Root().string() + "/elsewhere/Backup/a"});
    WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");

    EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());

    EXPECT_EQ(ReadTextFile(NewBackup() / "a" / "driver.cab"), "cab");
    EXPECT_THAT(Rows(), ::testing::ElementsAre(
                            "1|backup 0|1700000000|" + NewBackup().string() + row.rest + "|3|4096|note 0",
                            "2|backup 1|1700000000|" + Root().string() + "/elsewhere/Backup/a|3|4096|note 1"));
    EXPECT_FALSE(fs::exists(ProgramData() / "settings" / "backup"));
    fs::remove_all(OldProgramData());
  }
}

// The user's own folder is recorded; the backups made before he chose it, in the default folder,
// move all the same. A folder inside the predecessor's data folders would go with them.
TEST_F(Migration, CustomBackupFolderIsRecordedAndTheDefaultBackupsStillMove) {
  struct Row {
    fs::path stored;
    bool migrated;  // false: the predecessor's removal must keep its data
  };
  for (const Row& row : {Row{Root() / "D" / "MyBackups", true}, Row{OldProgramData() / "MyBackups", false},
                         Row{GetMsiBasedGwUserDataDir() / "MyBackups", false}}) {
    SCOPED_TRACE(row.stored.string());
    fs::remove_all(ProgramData());
    StoreBackupPath(Quoted(row.stored));
    MakeBackupDatabase({OldBackup().string() + "/a", (row.stored / "b").string()});
    WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");

    EXPECT_EQ(action_.MigrateMsiBasedGWProgramData(), row.migrated);

    EXPECT_EQ(ReadTextFile(ProgramData() / "settings" / "backup"),
              "{\r\n  \"drivers_backup_directory_path\": " + Quoted(row.stored) + "\r\n}");
    EXPECT_EQ(ReadTextFile(NewBackup() / "a" / "driver.cab"), "cab");
    EXPECT_THAT(Rows(), ::testing::ElementsAre(
                            "1|backup 0|1700000000|" + NewBackup().string() + "/a|3|4096|note 0",
                            "2|backup 1|1700000000|" + (row.stored / "b").string() + "|3|4096|note 1"));
    fs::remove_all(OldProgramData());
  }
}

// A run that copies again (after a kill) finds the user's choice made in this product since.
TEST_F(Migration, ABackupFolderAlreadyChosenInThisProductIsKept) {
  const std::string chosen = "{\"drivers_backup_directory_path\": " + Quoted(Root() / "E" / "Chosen") + "}";
  WriteTextFile(ProgramData() / "settings" / "backup", chosen);
  StoreBackupPath(Quoted(Root() / "D" / "MyBackups"));
  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(ReadTextFile(ProgramData() / "settings" / "backup"), chosen);
}

TEST_F(Migration, FailedBackupCopyLeavesTheDatabaseAndReportsIt) {
  MakeBackupDatabase({OldBackup().string() + "/a"});
  WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");
  WriteTextFile(NewBackup(), "a file where the folder belongs");
  Logging::testing::LogCapture log;

  EXPECT_FALSE(action_.MigrateMsiBasedGWProgramData());

  EXPECT_TRUE(log.Contains("error: failed to copy backups folder."));
  EXPECT_EQ(Rows(), std::vector<std::string>{"1|backup 0|1700000000|" + OldBackup().string() + "/a|3|4096|note 0"});
}

// The record holds what each copy was given as it was written. What the predecessor writes after
// its copy counts as changed, and so does a file whose copy was recorded but never took its name
// (killed between the two); what this product does with its copies since does not.
TEST_F(Migration, TheRecordSaysWhatEachCopyWasGiven) {
  const fs::path inf = ProgramData() / "Drivers" / "driver.inf";
  WriteTextFile(OldProgramData() / "settings" / "scan", "old scan");
  WriteTextFile(OldProgramData() / "Drivers" / "driver.inf", "inf");
  WriteTextFile(OldProgramData() / "Drivers" / "driver.sys", "sys");
  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_TRUE(RecordMsiBasedGwDataOnce());
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());

  WriteTextFile(ProgramData() / "settings" / "scan", "changed by the application");
  fs::remove(ProgramData() / "Drivers" / "driver.sys");
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());

  fs::rename(inf, FilesystemHelper::PassingName(inf));
  EXPECT_TRUE(IsMsiBasedGwDataChangedSinceCopy());
  fs::rename(FilesystemHelper::PassingName(inf), inf);

  WriteTextFile(OldProgramData() / "settings" / "scan", "new scan");
  Logging::testing::LogCapture log;
  EXPECT_TRUE(IsMsiBasedGwDataChangedSinceCopy());
  EXPECT_TRUE(log.Contains("msi based gw file changed after migration. path=" +
                           (OldProgramData() / "settings" / "scan").string()));
}

// The older edition installed again after this product: a file this product holds in its place
// was never a copy of the predecessor's. It stays as it is and the predecessor's goes beside it,
// unless both are the same; a file with nothing in its place is copied. All of it counts as
// carried, and a version the predecessor writes later goes beside too.
TEST_F(Migration, AFileThisProductHoldsWithoutACopyGetsThePredecessorsBesideIt) {
  const fs::path settings = ProgramData() / "settings";
  WriteTextFile(OldProgramData() / "settings" / "scan.json", "old scan");
  WriteTextFile(settings / "scan.json", "own scan");
  WriteTextFile(OldProgramData() / "settings" / "same", "same");
  WriteTextFile(settings / "same", "same");
  WriteTextFile(OldProgramData() / "Drivers" / "driver.inf", "inf");

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(ReadTextFile(settings / "scan.json"), "own scan");
  EXPECT_EQ(ReadTextFile(settings / "scan.msi-based-gw.json"), "old scan");
  EXPECT_FALSE(fs::exists(settings / "same.msi-based-gw"));
  EXPECT_EQ(ReadTextFile(ProgramData() / "Drivers" / "driver.inf"), "inf");
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());

  WriteTextFile(OldProgramData() / "settings" / "scan.json", "newer scan");
  EXPECT_TRUE(IsMsiBasedGwDataChangedSinceCopy());
  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData(BaseAction::MigrationPass::kCarryOver));
  EXPECT_EQ(ReadTextFile(settings / "scan.json"), "own scan");
  EXPECT_EQ(ReadTextFile(settings / "scan.msi-based-gw.json"), "old scan");
  EXPECT_EQ(ReadTextFile(settings / "scan.msi-based-gw-2.json"), "newer scan");
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());
}

// This product's own database (the older edition installed again after it): the predecessor's
// rows it lacks are added with every value, their folders in this product's Backup folder, once;
// its own rows stay, and a row whose backup is nowhere is not added.
TEST_F(Migration, RowsThisProductsDatabaseLacksAreAddedOnceWithTheirBackups) {
  // A folder outside the predecessor's data (a drive not attached now) is carried as named; one
  // of its Backup folder that is gone is left out.
  MakeBackupDatabase({OldBackup().string() + "/a", (Root() / "gone").string(), OldBackup().string() + "/gone"});
  WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");
  fs::create_directories(NewDatabase().parent_path());
  fs::copy_file(OldDatabase(), NewDatabase());
  const std::string mine = (NewBackup() / "mine").string();
  SqliteHelper::Database(NewDatabase())
      .Execute("DELETE FROM backups; INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) "
               "VALUES('mine', 1700000100, '" + mine + "', 1, 1)");
  WriteTextFile(NewBackup() / "mine" / "driver.cab", "mine");
  const std::vector<std::string> merged = {"4|mine|1700000100|" + mine + "|1|1|",
                                           "5|backup 0|1700000000|" + NewBackup().string() + "/a|3|4096|note 0",
                                           "6|backup 1|1700000000|" + (Root() / "gone").string() + "|3|4096|note 1"};
  Logging::testing::LogCapture log;

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(Rows(), merged);
  EXPECT_TRUE(log.Contains("backup row not merged: its folder is not there. path=" + NewBackup().string() + "/gone"));
  EXPECT_EQ(ReadTextFile(NewBackup() / "a" / "driver.cab"), "cab");
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData(BaseAction::MigrationPass::kCarryOver));
  EXPECT_EQ(Rows(), merged);
}

// A row this product's table cannot take (here a name it holds already, which it keeps unique):
// the predecessor's database is kept whole beside this product's, said so, and counts as carried.
TEST_F(Migration, AMergeThatCannotAddARowKeepsTheOlderDatabaseBeside) {
  MakeBackupDatabase({OldBackup().string() + "/a"});
  WriteTextFile(OldBackup() / "a" / "driver.cab", "cab");
  fs::create_directories(NewDatabase().parent_path());
  SqliteHelper::Database(NewDatabase(), SqliteHelper::Database::Open::kCreate)
      .Execute("CREATE TABLE backups(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, timestamp INTEGER NOT NULL, "
               "directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL, note TEXT);"
               "INSERT INTO backups VALUES(1, 'backup 0', 1, '" + (NewBackup() / "mine").string() + "', 1, 1, NULL)");
  WriteTextFile(NewBackup() / "mine" / "driver.cab", "mine");
  Logging::testing::LogCapture log;

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_EQ(Rows(), std::vector<std::string>{"1|backup 0|1|" + (NewBackup() / "mine").string() + "|1|1|"});
  const fs::path kept = ProgramData() / "settings" / "drivers-backup.msi-based-gw.sqlite";
  EXPECT_TRUE(log.Contains("msi based gw backup rows can't be merged, its database kept beside this product's. path=" +
                           OldDatabase().string() + ". new_path=" + NewDatabase().string() + ". kept_path=" + kept.string()));
  SqliteHelper::Database beside(kept);
  auto select = beside.Prepare("SELECT name FROM backups");
  ASSERT_TRUE(select.Step());
  EXPECT_EQ(select.ColumnText(0), "backup 0");
  for (const char* working : {"drivers-backup.msi-based-gw-merging.sqlite", "drivers-backup.msi-based-gw-snapshot.sqlite"}) {
    EXPECT_FALSE(fs::exists(ProgramData() / "settings" / working)) << working;
  }
  EXPECT_FALSE(IsMsiBasedGwDataChangedSinceCopy());
}

// A record that cannot be written or read (here a folder in its place): no copy takes its name
// without it, and nothing counts as copied.
TEST_F(Migration, ARecordThatCannotBeReadKeepsEverything) {
  WriteTextFile(OldProgramData() / "Drivers" / "driver.inf", "inf");
  fs::create_directories(ProgramData() / "settings" / "msi-based-gw-copied" / "x");
  Logging::testing::LogCapture log;

  EXPECT_FALSE(action_.MigrateMsiBasedGWProgramData());
  EXPECT_FALSE(RecordMsiBasedGwDataOnce());
  EXPECT_TRUE(IsMsiBasedGwDataChangedSinceCopy());
  EXPECT_FALSE(fs::exists(ProgramData() / "Drivers" / "driver.inf"));
  EXPECT_TRUE(log.Contains("error: failed to compare msi based gw data. error="));
}

// A link planted on either side of a copy, where a standard user can write. Elsewhere: System32
// (a target that must get nothing) and a folder of the user's with a file the copy must not read.
struct LinkRow {
  const char* name;
  std::function<void(const fs::path& system32, const fs::path& elsewhere)> plant;
};

void PrintTo(const LinkRow& row, std::ostream* out) { *out << row.name; }

class MigrationThroughLinks : public Migration, public ::testing::WithParamInterface<LinkRow> {};

void FolderLink(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(PathToWString(link), PathToWString(target),
                                           winhost::SYMBOLIC_LINK_FLAG_DIRECTORY));
}

TEST_P(MigrationThroughLinks, IsRefusedAndCountsAsFailed) {
  const fs::path system32 = root_.path() / "Windows" / "System32";
  const fs::path elsewhere = root_.path() / "Users" / "bob" / "Documents" / "private";
  WriteTextFile(system32 / "kernel32.dll", "system");
  WriteTextFile(elsewhere / "secret.txt", "secret");
  WriteTextFile(GetMsiBasedGwUserDataDir() / "settings" / "version.dll", "old settings");
  WriteTextFile(OldProgramData() / "settings" / "scan", "old scan");
  WriteTextFile(OldProgramData() / "Drivers" / "net" / "driver.inf", "inf");
  Logging::testing::LogCapture log;
  GetParam().plant(system32, elsewhere);

  EXPECT_FALSE(action_.MigrateMsiBasedGWProgramData());

  EXPECT_TRUE(log.Contains("error: refused to copy through a link. path="));
  EXPECT_FALSE(fs::exists(system32 / "version.dll"));
  EXPECT_FALSE(fs::exists(system32 / "driver.inf"));
  EXPECT_FALSE(fs::exists(system32 / "scan"));
  EXPECT_FALSE(fs::exists(ProgramData() / "settings" / "secret.txt"));
  EXPECT_FALSE(fs::exists(ProgramData() / "Drivers" / "secret.txt"));
  EXPECT_FALSE(fs::exists(ProgramData() / "Drivers" / "net" / "secret.txt"));
  EXPECT_FALSE(fs::exists(elsewhere / "scan"));
  EXPECT_EQ(ReadTextFile(elsewhere / "secret.txt"), "secret");
}

// A link in the predecessor's data, where any standard user may make one: left out like his other
// entries, named, never gone through; the rest is carried and the migration counts as done.
class MigrationPastLinks : public MigrationThroughLinks {};

TEST_P(MigrationPastLinks, LeavesThemOutNamed) {
  const fs::path elsewhere = root_.path() / "Users" / "bob" / "Documents" / "private";
  WriteTextFile(elsewhere / "secret.txt", "secret");
  WriteTextFile(OldProgramData() / "Drivers" / "net" / "driver.inf", "inf");
  WriteTextFile(OldProgramData() / "Drivers" / "catalog.json", "[]");
  WriteTextFile(OldProgramData() / "settings" / "scan", "old scan");
  Logging::testing::LogCapture log;
  GetParam().plant({}, elsewhere);

  EXPECT_TRUE(action_.MigrateMsiBasedGWProgramData());

  EXPECT_TRUE(log.Contains("left out of the migration: a link another user could have made. path="));
  EXPECT_EQ(ReadTextFile(ProgramData() / "Drivers" / "catalog.json"), "[]");
  for (const fs::path& folder : {ProgramData() / "settings", ProgramData() / "Drivers", ProgramData() / "Drivers" / "net"}) {
    EXPECT_FALSE(fs::exists(folder / "secret.txt")) << folder;
  }
  EXPECT_EQ(ReadTextFile(elsewhere / "secret.txt"), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Planted, MigrationPastLinks,
    ::testing::Values(LinkRow{"OldSettingsFolderIsALinkElsewhere",
                              [](const fs::path&, const fs::path& elsewhere) {
                                fs::remove_all(GetMsiBasedGwProgramDataDir() / "settings");
                                FolderLink(GetMsiBasedGwProgramDataDir() / "settings", elsewhere);
                              }},
                      LinkRow{"ALinkInsideTheOldDrivers",
                              [](const fs::path&, const fs::path& elsewhere) {
                                fs::remove_all(GetMsiBasedGwProgramDataDir() / "Drivers" / "net");
                                FolderLink(GetMsiBasedGwProgramDataDir() / "Drivers" / "net", elsewhere);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Planted, MigrationThroughLinks,
    ::testing::Values(
        LinkRow{"NewUserSettingsFolderIsALinkToSystem32",
                [](const fs::path& system32, const fs::path&) { FolderLink(GetAppDataSettingsDir(), system32); }},
        LinkRow{"NewCompanyFolderIsAJunction",
                [](const fs::path&, const fs::path& elsewhere) {
                  fs::create_directories(GetProgramDataDir().parent_path().parent_path());
                  ASSERT_TRUE(winhost::CreateJunctionW(PathToWString(GetProgramDataDir().parent_path()),
                                                       PathToWString(elsewhere)));
                }},
        LinkRow{"ALinkInsideTheNewDriversToSystem32",
                [](const fs::path& system32, const fs::path&) {
                  FolderLink(GetProgramDataDir() / "Drivers" / "net", system32);
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace InstallerKernel
