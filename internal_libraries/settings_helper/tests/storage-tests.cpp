/*
 * Exercises Storage against real files under a scoped host root: the text it writes, typed reads,
 * encryption checked against the openssl command-line tool, deletion of damaged files, read-only
 * and unreadable files, links, and failed saves. The fixture fixes one settings path and offers
 * option presets, a raw writer and a folder lister. Failures are provoked with
 * winhost::InjectFault, which makes a named host operation fail with a given code a set number of
 * times. LogCapture collects the log lines, which the tests match against Storage's exact
 * messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "crypt-helper/aes.h"
#include "logging/testing/log-capture.h"
#include "settings_helper/storage.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace SettingsHelper {
namespace {

using winhost::testing::ReadTextFile;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The Openssl helper hex-encodes these characters, so openssl uses all 32 characters of kKey as
// the AES-256 key and the first 16 of kIv as the IV; the tests expect the store's own cipher to
// agree byte for byte.
const std::string kKey = "0b8e4d27c6a1f9e3b5d0c8a7e2f4b6d9";
const std::string kIv = "e6c0a4f8b2d7e1c5a9f3b7d2c6e0a8f4";

// to_json and from_json are the hooks nlohmann finds by argument-dependent lookup, so Set and
// Value can convert a Record; from_json uses at(), which throws on a missing member, so a partial
// object reads as no value.
struct Record {
  int count = 0;
  std::string name;
};
void to_json(nlohmann::json& json, const Record& r) { json = {{"count", r.count}, {"name", r.name}}; }
void from_json(const nlohmann::json& json, Record& r) {
  json.at("count").get_to(r.count);
  json.at("name").get_to(r.name);
}

// Two lower-case digits per byte, high nibble first: the byte 0xA5 becomes "a5".
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

class StorageTest : public ::testing::Test {
 protected:
  // Binary mode writes the bytes exactly as given, without turning LF into CR LF, so tests control
  // what the store reads.
  void Write(const std::string& bytes) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // Plain() takes StorageOptions' defaults, which the tests below expect to save on every change;
  // Keyed() sets save_on_change and an encryption key.
  static StorageOptions Plain() { return {}; }
  static StorageOptions Keyed(const std::string& key = kKey) { return {true, StorageOptions::Encryption{key, kIv}}; }
  // Lists the settings folder, to prove that a failed or finished save leaves no temporary files.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_.parent_path())) names.push_back(e.path().filename().string());
    return names;
  }
  // Round-trips through files because openssl enc reads and writes files; the IV is cut to 16
  // characters, one AES block.
  std::string Openssl(const std::string& args, const std::string& input) {
    const fs::path in = root_.path() / "openssl-in";
    const fs::path out = root_.path() / "openssl-out";
    std::ofstream(in, std::ios::binary) << input;
    const auto result = winhost::testing::RunCommand(std::string(OPENSSL_EXE) + " enc " + args + " -aes-256-cbc -K " +
                                                     ToHex(kKey) + " -iv " + ToHex(kIv.substr(0, 16)) + " -in " +
                                                     in.string() + " -out " + out.string());
    EXPECT_EQ(result.status, 0);
    return ReadTextFile(out);
  }

  // root_ must be declared before path_: members are initialized in declaration order, and path_
  // is built from root_.path().
  winhost::testing::ScopedHostRoot root_;
  fs::path path_ = root_.path() / "ProgramData" / "Quenmark" / "settings" / "app-info";
};

// The expected text follows from dump(2) with nlohmann's sorted object keys, ToDiskLineBreaks
// turning each LF into CR LF, and dump adding no final newline.
TEST_F(StorageTest, MissingFileThenFirstSetWritesTheFolderAndFile) {
  Storage storage(path_, Plain());
  EXPECT_EQ(storage.Value<int>("count", 7), 7);
  EXPECT_FALSE(fs::exists(path_));  // reading never creates it
  // The wide string is stored as UTF-8: U+00FC becomes C3 BC and U+00DF becomes C3 9F.
  EXPECT_TRUE(storage.Set("zeta", std::wstring(L"Gr\u00FC\u00DFe")));
  EXPECT_TRUE(storage.Set("alpha", std::map<std::string, int>{{"b", 2}, {"a", 1}}));
  EXPECT_TRUE(storage.Set("empty", nlohmann::json::array()));
  // Indent 2, sorted keys, raw UTF-8, CR LF, no line break at the end.
  EXPECT_EQ(ReadTextFile(path_),
            "{\r\n  \"alpha\": {\r\n    \"a\": 1,\r\n    \"b\": 2\r\n  },\r\n  \"empty\": [],\r\n"
            "  \"zeta\": \"Gr\xC3\xBC\xC3\x9F" "e\"\r\n}");
  // A second store reads the file afresh, so this proves the round trip through disk rather than
  // through memory.
  EXPECT_EQ(Storage(path_, Plain()).Value<std::wstring>("zeta", L""), L"Gr\u00FC\u00DFe");
  EXPECT_TRUE(storage.Set("wide", L"literal"));  // a wide literal is text, not an array of numbers
  EXPECT_EQ(Storage(path_, Plain()).Value<std::string>("wide", ""), "literal");
}

TEST_F(StorageTest, EncryptedFileUnderANonAsciiFolderIsWrittenAndReadBack) {
  // A non-ASCII folder name checks that the path survives the conversion to the wide name the host
  // calls take.
  const fs::path path = root_.path() / "Users" / "J\xC3\xBCrgen" / "Einstellungen" / "app-info";
  EXPECT_TRUE(Storage(path, Keyed()).Set("count", 3));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(Storage(path, Keyed()).Value<int>("count", 0), 3);
}

TEST_F(StorageTest, EmptyOptionalOnMissingFileWritesEmptyObject) {
  Storage storage(path_, Plain());
  // With no file, Store first makes an empty object; erasing a missing key changes nothing, and
  // dump of an empty object is "{}" with no line break to convert.
  EXPECT_TRUE(storage.Set("record", std::optional<Record>()));
  EXPECT_EQ(ReadTextFile(path_), "{}");
}

TEST_F(StorageTest, NullAndArrayDocuments) {
  // A null document makes Find return nothing, and Store turns it into an object; an array refuses
  // both setting and removing, so the file keeps its bytes.
  Write("null");
  {
    Storage storage(path_, Plain());
    EXPECT_EQ(storage.Value<std::string>("k", "default"), "default");
    EXPECT_TRUE(storage.Set("k", std::string("v")));
  }
  EXPECT_EQ(ReadTextFile(path_), "{\r\n  \"k\": \"v\"\r\n}");

  Write("[1, 2]");
  Storage storage(path_, Plain());
  EXPECT_EQ(storage.Value<int>("0", 5), 5);
  EXPECT_FALSE(storage.Set("k", 1));
  EXPECT_FALSE(storage.Set("k", std::optional<int>()));
  EXPECT_EQ(ReadTextFile(path_), "[1, 2]");
}

// Value<int> truncates floats toward zero (2.9 to 2, -2.9 to -2) and reads bools as 1 or 0; text,
// objects and numbers outside int (1e20, 4294967295) give the default, while INT_MIN fits.
TEST_F(StorageTest, TypedReads) {
  Write(R"({"f": 2.9, "neg": -2.9, "t": true, "no": false, "s": "true", "big": 1e20, "u": 4294967295,
            "min": -2147483648, "obj": {"count": 3, "name": "x"}, "partial": {"count": 1}, "path": "C:/p/\u00e9"})");
  Storage storage(path_, Plain());
  const std::pair<const char*, int> ints[] = {{"f", 2},    {"neg", -2},  {"t", 1},   {"no", 0},         {"s", -1},
                                              {"big", -1}, {"u", -1},    {"obj", -1}, {"min", INT_MIN}, {"none", -1}};
  for (const auto& [key, expected] : ints) EXPECT_EQ(storage.Value<int>(key, -1), expected) << key;
  EXPECT_TRUE(storage.Value<bool>("t", false));
  EXPECT_FALSE(storage.Value<bool>("s", false));  // the text "true" is not a bool
  EXPECT_FALSE(storage.Value<bool>("f", false));
  EXPECT_EQ(storage.Value<std::string>("s", ""), "true");
  EXPECT_EQ(storage.Value<std::string>("f", "d"), "d");
  EXPECT_EQ(storage.Value<fs::path>("path", {}).string(), "C:/p/\xC3\xA9");
  EXPECT_EQ(storage.Value<fs::path>("f", "default").string(), "default");

  const auto record = storage.Value<Record>("obj");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->count, 3);
  EXPECT_EQ(record->name, "x");
  EXPECT_FALSE(storage.Value<Record>("partial").has_value());  // from-JSON throws
  EXPECT_FALSE(storage.Value<Record>("f").has_value());
  EXPECT_FALSE(storage.Value<Record>("none").has_value());
}

TEST_F(StorageTest, WideReadIsStrict) {
  // Without save_on_change the invalid UTF-8 stays in memory only, so Value can still hand back
  // the raw bytes.
  Storage storage(path_, StorageOptions{false, std::nullopt});
  EXPECT_TRUE(storage.Set("bad", std::string("a\xFF")));  // stored; not saved before destruction
  // The wide conversion rejects the 0xFF byte and falls back to the default instead of guessing.
  EXPECT_EQ(storage.Value<std::wstring>("bad", L"default"), L"default");
  EXPECT_EQ(storage.Value<std::string>("bad", ""), "a\xFF");
}

TEST_F(StorageTest, RecordsAndRemoval) {
  Storage storage(path_, Plain());
  EXPECT_TRUE(storage.Set("record", std::optional<Record>(Record{4, "n"})));
  EXPECT_TRUE(storage.Set("other", 1));
  EXPECT_EQ(Storage(path_, Plain()).Value<Record>("record")->count, 4);
  // An empty optional removes the key, so only "other" is left in the file.
  EXPECT_TRUE(storage.Set("record", std::optional<Record>()));
  EXPECT_EQ(ReadTextFile(path_), "{\r\n  \"other\": 1\r\n}");
}

TEST_F(StorageTest, WithoutSaveOnChangeWritesOnceAtTheEnd) {
  {
    // With save_on_change off, Set only edits the document; the destructor's Serialize is the one
    // write.
    Storage storage(path_, StorageOptions{false, std::nullopt});
    EXPECT_TRUE(storage.Set("k", 1));
    EXPECT_FALSE(fs::exists(path_));
  }
  EXPECT_EQ(ReadTextFile(path_), "{\r\n  \"k\": 1\r\n}");
  { Storage untouched(path_, StorageOptions{false, std::nullopt}); }
  EXPECT_EQ(ReadTextFile(path_), "{\r\n  \"k\": 1\r\n}");
}

TEST_F(StorageTest, EncryptedFilesAgreeWithOpenssl) {
  // The text begins with a brace, so IsHex is false and the store parses it without decrypting.
  Write("{\r\n  \"a\": 1\r\n}");  // a keyed store accepts plain JSON ...
  {
    Storage storage(path_, Keyed());
    EXPECT_EQ(storage.Value<int>("a", 0), 1);
    EXPECT_TRUE(storage.Set("b", std::string("\xC3\xA9")));  // ... and writes it back encrypted
  }
  const std::string hex = ReadTextFile(path_);
  EXPECT_THAT(hex, ::testing::MatchesRegex("[0-9a-f]+"));
  std::string cipher;
  // Turns each pair of hex digits back into one byte of cipher text for openssl to decrypt.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) cipher.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // The plain text that was encrypted has LF only: CR LF is added after encryption, and hex text
  // holds no LF to convert.
  EXPECT_EQ(Openssl("-d", cipher), "{\n  \"a\": 1,\n  \"b\": \"\xC3\xA9\"\n}");

  // A file encrypted by openssl, in upper-case hex, is read.
  std::string upper = ToHex(Openssl("-e", "{\"from\": \"openssl\"}"));
  // IsHex accepts A to F as well as a to f, so upper-case hex decrypts too.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Write(upper);
  EXPECT_EQ(Storage(path_, Keyed()).Value<std::string>("from", ""), "openssl");

  // A document whose JSON text is all hex digits is written as it is. The blank makes the file
  // plain JSON (the number 12), which the store writes back, unchanged, when it ends.
  Write(" 12");
  {
    // Keyed() saves on change; turning that off is what makes this store, which sets nothing,
    // write when it ends.
    StorageOptions options = Keyed();
    options.save_on_change = false;
    Storage number(path_, options);
  }
  EXPECT_EQ(ReadTextFile(path_), "12");
}

TEST_F(StorageTest, DamagedFilesAreDeleted) {
  struct Case {
    const char* what;
    std::string bytes;
    StorageOptions options;
    std::vector<std::string> log;
  };
  // Changing the first character of the key gives cipher text that the store's key cannot decrypt.
  const std::string foreign = Encrypt("{\"a\": 1}", "X" + kKey.substr(1), kIv);
  const std::string deleted = ". Deleting file: " + path_.string();
  // Each case ends with the store logging and deleting the file: a foreign key fails in Decrypt,
  // which logs first; hex without a key and an empty file fail to parse; a trailing comma and a
  // comment are rejected by nlohmann's strict parser.
  const Case cases[] = {
      {"foreign key", foreign, Keyed(), {"error: failed to decrypt. error=", "error: Error during decryption: "}},
      {"hex without key", foreign, Plain(), {"error: Error during decryption: "}},
      {"empty file", "", Keyed(), {"error: Error during decryption: "}},
      {"not JSON", "{\"a\": 1,}", Plain(), {"error: Error during decryption: "}},
      {"comment", "{} // no", Plain(), {"error: Error during decryption: "}},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    Logging::testing::LogCapture log;
    Storage storage(path_, c.options);
    // The file is deleted while the store is constructed, before any read or set.
    EXPECT_FALSE(fs::exists(path_)) << c.what;
    EXPECT_EQ(storage.Value<int>("a", -1), -1) << c.what;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), c.log.size()) << c.what << "\n" << log.Text();
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], StartsWith(c.log[i])) << c.what;
    EXPECT_THAT(lines.back(), ::testing::EndsWith(deleted)) << c.what;
  }
}

// Another program's file may be caught half-written: the store reads it as unreadable, keeps it
// and never writes it.
TEST_F(StorageTest, AReadOnlyStoreNeverDeletesOrWritesTheFile) {
  // A read-only store answers a parse failure by marking itself unreadable and returning, rather
  // than deleting; Store refuses at once and the destructor skips Serialize.
  StorageOptions read_only;
  read_only.save_on_change = false;
  read_only.read_only = true;
  const std::pair<const char*, std::string> damaged[] = {
      {"half written", "{\r\n  \"window-"}, {"empty file", ""}, {"hex", Encrypt("{\"a\": 1}", kKey, kIv)}};
  for (const auto& [what, bytes] : damaged) {
    Write(bytes);
    Logging::testing::LogCapture log;
    {
      Storage storage(path_, read_only);
      EXPECT_TRUE(storage.IsUnreadable()) << what;
      EXPECT_EQ(storage.Value<int>("a", -1), -1) << what;
      EXPECT_FALSE(storage.Set("a", 2)) << what;
    }
    EXPECT_EQ(ReadTextFile(path_), bytes) << what;
    EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("error: failed to read settings file. path=" + path_.string() +
                                                    ". error=")))
        << what;
  }

  // A sound file still reads in read-only mode, yet Set stays refused and the bytes stay as they
  // were.
  Write("{\"a\": 1}");
  {
    Storage storage(path_, read_only);
    EXPECT_FALSE(storage.IsUnreadable());
    EXPECT_EQ(storage.Value<int>("a", -1), 1);
    EXPECT_FALSE(storage.Set("b", 2));
  }
  EXPECT_EQ(ReadTextFile(path_), "{\"a\": 1}");
}

TEST_F(StorageTest, UnreadableFileIsKept) {
  Write("{\"a\": 1}");
  for (const char* operation : {"CreateFileW", "ReadFile"}) {
    // One failure, on either the open or the read, makes ReadWholeFile return false; the store
    // records GetLastError, which is why the log ends with error=5.
    winhost::InjectFault({.operation = operation, .target = path_.string(), .code = winhost::ERROR_ACCESS_DENIED, .times = 1});
    Logging::testing::LogCapture log;
    Storage storage(path_, Plain());
    EXPECT_EQ(storage.Value<int>("a", -1), -1) << operation;
    EXPECT_TRUE(storage.IsUnreadable()) << operation;
    // The store never reached the parser, so it neither judged the file damaged nor deleted it.
    EXPECT_EQ(ReadTextFile(path_), "{\"a\": 1}") << operation;
    EXPECT_THAT(log.Lines(), ElementsAre("error: failed to read settings file. path=" + path_.string() + ". error=5"));
  }
}

// A store whose file could not be read never learnt its values: a set would replace them all with
// its one key, whether saved at once or when the store closes.
TEST_F(StorageTest, NothingIsWrittenOverAFileThatCouldNotBeRead) {
  Write("{\"a\": 1}");
  for (const char* operation : {"CreateFileW", "ReadFile"}) {
    for (const bool save_on_change : {true, false}) {
      // Either failed call leaves values_unread_ set, so Store refuses; with save_on_change off
      // the destructor's Serialize finds no document and writes nothing.
      winhost::InjectFault({.operation = operation, .target = path_.string(), .code = winhost::ERROR_SHARING_VIOLATION,
                            .times = 1});
      {
        Storage storage(path_, {.save_on_change = save_on_change});
        EXPECT_FALSE(storage.Set("b", 2)) << operation << save_on_change;
      }
      EXPECT_EQ(ReadTextFile(path_), "{\"a\": 1}") << operation << save_on_change;
    }
  }
}

// Planted links: the folder on the way is refused both ways; a link at the file's own name is
// neither read nor written through, and the next save puts a real file in its place.
TEST_F(StorageTest, NothingIsReadOrWrittenThroughALink) {
  const fs::path elsewhere = root_.path() / "Users" / "bob" / "vendor";
  winhost::testing::WriteTextFile(elsewhere / "app-info", "{\"a\": 1}");
  winhost::testing::WriteTextFile(elsewhere / "settings" / "app-info", "{\"a\": 2}");
  const fs::path company = path_.parent_path().parent_path();
  fs::create_directories(company.parent_path());
  // The junction sits two levels above path_, so the folder check on read and on write both find
  // it, and the files it leads to hold values that must never appear.
  ASSERT_TRUE(winhost::CreateJunctionW(company.wstring(), elsewhere.wstring()));
  {
    Logging::testing::LogCapture log;
    Storage under_link(company / "settings" / "app-info", Plain());
    EXPECT_EQ(under_link.Value<int>("a", -1), -1);
    EXPECT_TRUE(under_link.IsUnreadable());
    // The read refusal leaves the values marked as read, so Store goes on, but Serialize's check
    // above the file throws, which gives the second log line.
    EXPECT_FALSE(under_link.Set("a", 3));
    EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("error: refused to read settings through a link."),
                                         StartsWith("error: Error during serialization: refused to write settings "
                                                    "through a link. link=" + company.string())));
  }
  fs::remove(company);

  // Writing and removing a file leaves the folders in place, so the symbolic link can be made at
  // the file's own name.
  Write("");
  fs::remove(path_);
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(path_.wstring(), (elsewhere / "app-info").wstring(), 0));
  Storage at_link(path_, Plain());
  EXPECT_EQ(at_link.Value<int>("a", -1), -1);
  // The read saw the link and refused it; the write checks only the folders above the file, so the
  // replacement puts a real file where the link was.
  EXPECT_TRUE(at_link.Set("b", 4));
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(Storage(path_, Plain()).Value<int>("b", -1), 4);
  EXPECT_EQ(ReadTextFile(elsewhere / "app-info"), "{\"a\": 1}");
  EXPECT_EQ(ReadTextFile(elsewhere / "settings" / "app-info"), "{\"a\": 2}");
}

// A folder on the way, or the file itself, whose attributes could not be read is no link: the
// store says it could not check it, keeps the file as it is, and the next store reads and writes
// as usual.
TEST_F(StorageTest, AFolderOnTheWayThatCannotBeCheckedIsNoLink) {
  Write("{\"a\": 1}");
  const fs::path company = path_.parent_path().parent_path();
  const struct {
    fs::path unchecked;
    int skip;
  } checks[] = {{company, 0}, {company, 1}, {path_, 0}};  // before the read, before the write, the file
  for (const auto& [unchecked, skip] : checks) {
    SCOPED_TRACE(unchecked.string() + " " + std::to_string(skip));
    winhost::InjectFault({.operation = "GetFileAttributesW", .target = unchecked.string(),
                          .code = winhost::ERROR_ACCESS_DENIED, .times = 1, .skip = skip});
    Logging::testing::LogCapture log;
    EXPECT_FALSE(Storage(path_, {.save_on_change = true}).Set("b", 2));
    EXPECT_EQ(ReadTextFile(path_), "{\"a\": 1}");
    // A check that fails must be reported as unchecked, never as a link.
    EXPECT_THAT(log.Text(), Not(HasSubstr("link")));
    EXPECT_THAT(log.Text(), HasSubstr("a folder on the way can't be checked. path=" + path_.string() +
                                      ". folder=" + unchecked.string() + ". error=5"));
  }
  EXPECT_TRUE(Storage(path_, {.save_on_change = true}).Set("b", 2));
  EXPECT_EQ(Storage(path_, Plain()).Value<int>("a", -1), 1);
}

TEST_F(StorageTest, FailedSaveKeepsTheOldFile) {
  Write("{\"old\": true}");
  struct Injection {
    const char* operation;
    std::int64_t code;
  };
  // Faults at each step of the replacement (creating, writing, flushing, replacing) must each
  // leave the old file and no temporary file.
  for (const Injection& injection : {Injection{"CreateFileW", 5}, Injection{"WriteFile", 112},
                                     Injection{"FlushFileBuffers", 5}, Injection{"ReplaceFileW", 5}}) {
    Storage storage(path_, Plain());
    winhost::InjectFault({.operation = injection.operation, .code = injection.code, .times = 1});
    Logging::testing::LogCapture log;
    EXPECT_FALSE(storage.Set("new", 1)) << injection.operation;
    EXPECT_EQ(ReadTextFile(path_), "{\"old\": true}") << injection.operation;
    EXPECT_THAT(FolderEntries(), ElementsAre("app-info")) << injection.operation;  // no leftovers
    EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("error: Error during serialization: "))) << injection.operation;
  }
  // The document kept the change: the next good save writes both.
  Storage storage(path_, Plain());
  winhost::InjectFault({.operation = "WriteFile", .code = 112, .times = 1});
  EXPECT_FALSE(storage.Set("first", 1));
  EXPECT_TRUE(storage.Set("second", 2));
  EXPECT_EQ(ReadTextFile(path_), "{\r\n  \"first\": 1,\r\n  \"old\": true,\r\n  \"second\": 2\r\n}");
}

// A write killed before its replacement leaves its new file beside the target; the next write
// clears it, and only what a write of this file makes.
TEST_F(StorageTest, TheNextWriteClearsTheNewFilesOfKilledWrites) {
  Write("{\"old\": true}");
  // Only the first name is this file's name, a GUID and .tmp; the others have a different middle
  // part or belong to another file, and the test expects them to stay.
  for (const char* name : {"app-info.0f8fad5b-d9cb-469f-a165-70867728950e.tmp", "app-info.notes.tmp",
                           "app-info-2.0f8fad5b-d9cb-469f-a165-70867728950e.tmp"}) {
    std::ofstream(path_.parent_path() / name) << "{\"half\":";
  }
  EXPECT_TRUE(Storage(path_, Plain()).Set("new", 1));
  EXPECT_THAT(FolderEntries(), ::testing::UnorderedElementsAre(
                                   "app-info", "app-info.notes.tmp", "app-info-2.0f8fad5b-d9cb-469f-a165-70867728950e.tmp"));
}

TEST_F(StorageTest, EncryptionFailureKeepsTheOldFile) {
  Write("{\"old\": true}");
  Logging::testing::LogCapture log;
  // A key of ten characters cannot serve AES-256; Encrypt logs and returns empty, and Serialize
  // throws rather than write an empty file. Reading still works, since the plain file is not
  // decrypted.
  Storage storage(path_, Keyed("ten bytes!"));
  EXPECT_FALSE(storage.Set("new", 1));
  EXPECT_EQ(ReadTextFile(path_), "{\"old\": true}");
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("error: failed to encrypt. error="),
                                       "error: Error during serialization: failed to encrypt settings"));
}

TEST_F(StorageTest, InvalidTextIsNotSaved) {
  Write("{\"old\": true}");
  Storage storage(path_, Plain());
  Logging::testing::LogCapture log;
  // nlohmann's dump throws on the invalid UTF-8, and Serialize catches it and returns false before
  // ReplaceFileContent runs.
  EXPECT_FALSE(storage.Set("bad", std::string("\xFF")));
  EXPECT_EQ(ReadTextFile(path_), "{\"old\": true}");
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("error: Error during serialization: ")));
}

}  // namespace
}  // namespace SettingsHelper
